// The cheapest process that still touches a D88 file: it opens the file
// named by its argument and reads one image header (688 bytes). The
// benchmark times it beside d88extract and cat to show how much of a run is
// process start-up that no reader can win back.

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 1;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    unsigned char header[688];
    const bool whole = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    return whole ? 0 : 1;
}
