// tarnel: the command-line front end. Commands arrive as the jobs they drive are built.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* usage =
        "Tarnel 2.0 - password-based file and e-mail encryption and data wiping\n"
        "\n"
        "usage: tarnel --help | --version\n"
        "\n"
        "The encrypt, list, decrypt, split and wipe commands are not part of this build yet.\n";
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("tarnel 2.0.0\n", stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::fputs(usage, stderr);
    return 2;
}
