/*
 * Loopback helpers for tests: finding ports the kernel reports free, waiting for a server to
 * listen, a temporary directory that removes itself, and whole-file reads and writes. The port
 * functions bind to port 0 and close the socket again. The returned port is therefore only a hint,
 * and another process may take it before the caller binds it.
 */
#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// Returns -1 when no socket can be made or the bind fails. Port 0 lets the kernel choose, and
// getsockname reads back the port it chose.
int BindEphemeral(int type) {
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = -1;
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

int FreeLoopbackPort() { return BindEphemeral(SOCK_STREAM); }
int FreeLoopbackUdpPort() { return BindEphemeral(SOCK_DGRAM); }

bool WaitForTcpPort(int port, int timeout_ms) {
    // The deadline uses steady_clock, so wall-clock changes cannot stretch or cut the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        if (ok) return true;
        // After each failed connect it pauses 20 ms, so a 10000 ms timeout allows about 500
        // attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/ovtest-XXXXXX";
    const char* made = mkdtemp(tmpl);
    // When mkdtemp fails, path_ is empty: File() then gives paths directly under "/", and the
    // destructor removes nothing.
    path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
    // Setting OV_KEEP_TEST_DIRS to any value keeps the directory for inspection. Removal errors
    // are ignored.
    if (path_.empty() || std::getenv("OV_KEEP_TEST_DIRS") != nullptr) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error-code overload, a missing or unreadable directory yields an empty list instead
    // of throwing. Sorting makes the listing comparable between runs.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // False when the file could not be opened or written.
    return static_cast<bool>(out);
}

}  // namespace testsupport
