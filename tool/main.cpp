/*
 * Hands the arguments to the extractor and returns its exit status.
 */
#include "tool/d88extract.h"

int main(int argc, char** argv) {
    return runD88Extract(argc, argv);
}
