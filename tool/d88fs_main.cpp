/*
 * Starts the d88fs command through the platform's runMain, passing runD88Fs.
 */
#include "platform/platform.h"
#include "tool/d88fs.h"

int main(int argc, char** argv) {
    return platform::runMain(argc, argv, runD88Fs);
}
