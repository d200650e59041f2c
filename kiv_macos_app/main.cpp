// kiv-run: runs the script application in a directory (its bundle.js, app.json and kiv.json) until
// it quits: `kiv-run DIR [URL or file ...]`, or with the directory in KIV_APP_DIR.

#include "kiv_macos_app/script_app.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    kiv_macos_app::Launch launch;
    launch.arguments.assign(argv, argv + argc);
    if (const char* dir = std::getenv("KIV_APP_DIR")) launch.app_dir_env = dir;
    if (const char* chunks = std::getenv("KIV_CHUNK_DIR")) launch.chunk_dir_env = chunks;
    launch.executable = "/proc/self/exe";
    return kiv_macos_app::run(launch);
}
