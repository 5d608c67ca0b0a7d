/*
 * Sets up the demo device for tests and runs it as a child process. DemoMediaDir fills a temporary
 * directory with copied test media under the camera's default file names. DemoProgram then starts
 * the demo through /bin/sh inside that directory and sends its output to device.log. All later
 * checks (Log, Count, WaitForCount) re-read that file. CloudViewerArgs builds the viewer's command
 * line from a running broker fixture.
 */
#include "demo_harness.h"

#include "camera_test_support.h"
#include "peers.h"
#include "text.h"

namespace demotest {

tessera::testing::TestDevice DemoDevice() {
    tessera::testing::TestDevice device;
    device.product_key = "a1Demo";
    device.device_name = "cam01";
    device.device_secret = "ZGIsop6cHE5hgfBqICZ1mIWhKTWeC4PcbH2kIOEdDXP=";
    return device;
}

// Returns false when the test media is unavailable. Only the picture write decides success, since
// the results of the two CopySet calls are not checked.
bool DemoMediaDir::Make(const std::string& main_set, const std::string& sub_set) {
    const camtest::TestMedia& media = camtest::TestMedia::Get();
    if (!media.ok()) return false;
    camtest::CopySet(media.Prefix(main_set), dir_.File("aac_h265_768"));
    camtest::CopySet(media.Prefix(sub_set), dir_.File("aac_h265_640"));
    return testsupport::WriteFile(dir_.File("1.jpg"), testsupport::ReadFile(media.Picture()));
}

namespace {

// Wraps text in single quotes for /bin/sh and turns each embedded quote into '\'' so it cannot end
// the quoting early; for example, it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::vector<std::string> DemoProgram::BrokerArgs(int port, const std::string& ca_path) {
    return {"--broker-port", std::to_string(port), "--broker-ca", ca_path};
}

bool DemoProgram::Start(const std::string& dir, const tessera::testing::TestDevice& device,
                        const std::vector<std::string>& extra) {
    // The log path is set before the process starts, so Log and Count read the right file even
    // when Start fails.
    log_path_ = dir + "/device.log";
    // The camera reads its files from the working directory; exec keeps the PID the demo's own.
    std::string command = "cd " + Quoted(dir) + " && exec " + Quoted(DEMO_PROGRAM) + " -p " +
                          Quoted(device.product_key) + " -n " + Quoted(device.device_name) + " -s " +
                          Quoted(device.device_secret);
    // Extra arguments come after the identity options, each quoted on its own, so a value with
    // spaces stays one argument.
    for (const auto& arg : extra) command += " " + Quoted(arg);
    return process_.Start({"/bin/sh", "-c", command}, log_path_);
}

std::string DemoProgram::Log() const { return testsupport::ReadFile(log_path_); }

// Each call reads the whole log again, so the count includes everything written up to that moment.
size_t DemoProgram::Count(const std::string& text) const {
    return static_cast<size_t>(testsupport::Occurrences(Log(), text));
}

bool DemoProgram::WaitForCount(const std::string& text, size_t count, int max_ms) const {
    // The attempt count is max_ms / 10 (60000 gives 6000 attempts). The condition is "at least
    // count", so extra occurrences still succeed.
    return testsupport::Eventually([&] { return Count(text) >= count; }, max_ms / 10);
}

bool DemoProgram::WaitForExit(int max_ms) {
    return testsupport::Eventually([&] { return !process_.Running(); }, max_ms / 10);
}

// The viewer runs as the p2p_viewer Python module. It is started through env so that PYTHONPATH
// points at the source tools directory, and it logs in to the broker as the fixture's observer
// user.
std::vector<std::string> CloudViewerArgs(const tessera::testing::BrokerFixture& broker, int stun_port,
                                         const std::string& session, const std::string& out_dir) {
    const auto& device = broker.device();
    return {"env", "PYTHONPATH=" + testsupport::SourcePath("tools"), "/usr/bin/python3", "-m", "p2p_viewer", "cloud",
            "--port", std::to_string(broker.port()), "--cafile", broker.certs().Path("ca.crt"),
            "--user", tessera::testing::BrokerFixture::kObserverUser,
            "--password", tessera::testing::BrokerFixture::kObserverPassword,
            "--product-key", device.product_key, "--device-name", device.device_name,
            "--stun", "127.0.0.1:" + std::to_string(stun_port), "--session", session, "--out", out_dir};
}

}  // namespace demotest
