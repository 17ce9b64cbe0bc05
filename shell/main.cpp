// Program entry of the application.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
    }
    std::printf("Tunora Vantra started%s; nothing to show yet, exiting.\n",
                headless ? " (headless)" : "");
    return 0;
}
