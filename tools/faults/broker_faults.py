"""Hurts the broker under a running demo device and measures how the device rides it out.

    python3 tools/faults/broker_faults.py [--build DIR] [--kill-reps N] [--down-s S] [--hang-reps N]
                                          [--push-reps N] [--uplink-kbit K] [--timeout-s S]

Run inside a network namespace of its own (tools/faults.sh makes it): it starts mosquitto over TLS on
loopback and the demo device against it, then for each fault prints one table row: repetitions,
how many the device survived, recovery time (median, max) and the drift of the device's threads,
descriptors and resident memory (/proc, before the first and after the last repetition).

  broker killed   mosquitto is stopped for S s and started again on the same port; recovery is the
                  time from its restart to the device's next CONNECT in the broker's log.
  broker hung     mosquitto gets SIGSTOP; recovery is the time until the device logs that its ping was
                  not answered (bounded by keep-alive plus half of it), then the broker gets SIGCONT.
  live push       the live push test under tests/peers/capped_uplink.sh at K kbit/s; its row gives the
                  live lag (median of the runs' medians, max of their maxima) and counts a run survived
                  when it passes (lag within 3 s)."""

import argparse
import hashlib
import hmac
import os
import pathlib
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
PRODUCT_KEY = "a1DemoCam"
DEVICE_NAME = "camera01"
DEVICE_SECRET = "ZGVtby1jYW1lcmEtZGV2aWNlLXNlY3JldC0wMTIzNDU="
HUNG_LINE = "ping not answered within"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def device_password():
    text = "clientId%s.%sdeviceName%sproductKey%stimestamp2524608000000" % (
        PRODUCT_KEY, DEVICE_NAME, DEVICE_NAME, PRODUCT_KEY)
    return hmac.new(DEVICE_SECRET.encode(), text.encode(), hashlib.sha1).hexdigest()


def wait_until(check, timeout_s, step_s=0.05):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step_s)
    return False


def count_in(path, text):
    try:
        return path.read_text(errors="replace").count(text)
    except FileNotFoundError:
        return 0


class Broker:
    """mosquitto over TLS on one fixed port; each start logs to a file of its own."""

    def __init__(self, run):
        self.run, self.port, self.proc, self.starts = run, free_port(), None, 0
        certs = run / "certs"
        subprocess.run(["bash", str(ROOT / "tools/make_certs.sh"), str(certs)], check=True)
        passwd = run / "passwd"
        passwd.write_text("")
        subprocess.run(["mosquitto_passwd", "-b", str(passwd), "%s&%s" % (DEVICE_NAME, PRODUCT_KEY),
                        device_password()], check=True)
        self.conf = run / "mosquitto.conf"
        self.conf.write_text(
            "user root\nallow_anonymous false\npassword_file %s\npersistence false\nlog_dest stderr\n"
            "log_type all\nset_tcp_nodelay true\nlistener %d 127.0.0.1\ncafile %s/ca.crt\n"
            "certfile %s/server.crt\nkeyfile %s/server.key\ntls_version tlsv1.2\n"
            % (passwd, self.port, certs, certs, certs))

    def start(self):
        self.starts += 1
        self.log = self.run / ("mosquitto-%d.log" % self.starts)
        with open(self.log, "w") as out:
            self.proc = subprocess.Popen(["mosquitto", "-c", str(self.conf)], stdout=out, stderr=out)
        if not wait_until(self.listening, 10):
            raise RuntimeError("mosquitto did not start, see %s" % self.log)

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.2).close()
            return True
        except OSError:
            return False

    def device_connects(self):
        return count_in(self.log, "New client connected") - count_in(self.log, "as auto-")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)
            self.proc.terminate()
            self.proc.wait(10)


def make_short_media(out):
    """The camera's media files, a few seconds long: the faults here need a running device, not video."""
    out.mkdir(exist_ok=True)
    tool = [sys.executable, str(ROOT / "tools/make_media.py")]
    for name, size in (("aac_h265_768", "768x432"), ("aac_h265_640", "640x360")):
        subprocess.run(tool + ["--output", str(out / name), "--codec", "h265", "--audio", "aac", "--size", size,
                               "--fps", "15", "--duration", "4", "--keyint", "2"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(tool + ["--size", "640x360", "--picture", str(out / "1.jpg")], check=True,
                   stdout=subprocess.DEVNULL)


class Device:
    """The demo program against the broker; its output goes to device.log."""

    def __init__(self, run, build, broker):
        self.log = run / "device.log"
        media = run / "media"
        make_short_media(media)
        with open(self.log, "w") as out:
            self.proc = subprocess.Popen(
                [str(build / "sample/demo"), "-p", PRODUCT_KEY, "-n", DEVICE_NAME, "-s", DEVICE_SECRET,
                 "--broker-port", str(broker.port), "--broker-ca", str(run / "certs/ca.crt")],
                cwd=media, stdout=out, stderr=out)

    def alive(self):
        return self.proc.poll() is None

    def resources(self):
        status = pathlib.Path("/proc/%d/status" % self.proc.pid).read_text().splitlines()
        fields = dict(line.split(":", 1) for line in status if ":" in line)
        return {"threads": int(fields["Threads"]), "fds": len(os.listdir("/proc/%d/fd" % self.proc.pid)),
                "rss_kb": int(fields["VmRSS"].split()[0])}

    def stop(self):
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def broker_killed(broker, device, down_s, timeout_s):
    broker.stop()
    time.sleep(down_s)
    broker.start()
    restarted = time.monotonic()
    if not wait_until(lambda: broker.device_connects() >= 1, timeout_s):
        return None
    return time.monotonic() - restarted


def broker_hung(broker, device, _down_s, timeout_s):
    seen = count_in(device.log, HUNG_LINE)
    os.kill(broker.proc.pid, signal.SIGSTOP)
    stopped = time.monotonic()
    noticed = wait_until(lambda: count_in(device.log, HUNG_LINE) > seen, timeout_s)
    elapsed = time.monotonic() - stopped
    os.kill(broker.proc.pid, signal.SIGCONT)
    # Back online before the next repetition, so each one starts from a connected device.
    broker.stop()
    broker.start()
    if not wait_until(lambda: broker.device_connects() >= 1, timeout_s):
        return None
    return elapsed if noticed else None


def run_fault(name, fault, reps, broker, device, down_s, timeout_s):
    before = device.resources()
    times = []
    for _ in range(reps):
        took = fault(broker, device, down_s, timeout_s)
        if took is not None and device.alive():
            times.append(took)
    time.sleep(2)  # let the threads of the last reconnect settle before reading /proc
    after = device.resources() if device.alive() else before
    return {"fault": name, "reps": reps, "survived": len(times),
            "median": statistics.median(times) if times else float("nan"),
            "max": max(times) if times else float("nan"),
            "drift": {key: after[key] - before[key] for key in before}}


LAG_LINE = re.compile(r"live lag median (\d+) ms, max (\d+) ms")


def capped_push(run, build, kbit, reps):
    """The live push test's own lag figures under a capped uplink, one run per repetition; the lag of a
    failed run counts too, its output is kept in push-N.log."""
    test = str(build / "tests/biz/streaming/live_push_stall_test")
    medians, maxima, passed = [], [], 0
    for rep in range(reps):
        out = subprocess.run(["sh", str(ROOT / "tests/peers/capped_uplink.sh"), str(kbit), test,
                              "--gtest_filter=*CappedUplink*"], capture_output=True, text=True).stdout
        (run / ("push-%d.log" % rep)).write_text(out)
        passed += "[  PASSED  ] 1 test" in out
        found = LAG_LINE.search(out)
        if found:
            medians.append(int(found.group(1)) / 1000)
            maxima.append(int(found.group(2)) / 1000)
    return {"fault": "live push, uplink capped at %d kbit/s (lag s)" % kbit, "reps": reps,
            "survived": passed, "median": statistics.median(medians) if medians else float("nan"),
            "max": max(maxima) if maxima else float("nan"), "drift": None}


def print_table(rows):
    print("| fault | reps | survived | recovery median s | recovery max s | threads | fds | RSS kB |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for r in rows:
        d = r["drift"]
        drift = "%+d | %+d | %+d" % (d["threads"], d["fds"], d["rss_kb"]) if d else "- | - | -"
        print("| %s | %d | %d | %.2f | %.2f | %s |" % (r["fault"], r["reps"], r["survived"], r["median"],
                                                      r["max"], drift))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build/asan")
    parser.add_argument("--kill-reps", type=int, default=3)
    parser.add_argument("--down-s", type=float, default=5.0, help="how long the killed broker stays down")
    parser.add_argument("--hang-reps", type=int, default=2)
    parser.add_argument("--push-reps", type=int, default=2, help="live pushes under the capped uplink")
    parser.add_argument("--uplink-kbit", type=int, default=800)
    parser.add_argument("--timeout-s", type=float, default=150.0, help="give up on one repetition after")
    args = parser.parse_args()
    run = pathlib.Path(tempfile.mkdtemp(prefix="ov-faults-"))
    broker = Broker(run)
    broker.start()
    device = Device(run, args.build, broker)
    try:
        if not wait_until(lambda: broker.device_connects() >= 1, args.timeout_s):
            sys.exit("faults: the device never connected, see %s" % run)
        time.sleep(3)  # past the first reports, so the baseline is a settled device
        faults = (("broker killed %gs" % args.down_s, broker_killed, args.kill_reps),
                  ("broker hung (SIGSTOP)", broker_hung, args.hang_reps))
        rows = [run_fault(name, fault, reps, broker, device, args.down_s, args.timeout_s)
                for name, fault, reps in faults if reps > 0]
        if args.push_reps > 0:
            rows.append(capped_push(run, args.build, args.uplink_kbit, args.push_reps))
        print_table(rows)
        print("faults: logs in %s" % run)
    finally:
        device.stop()
        broker.stop()


if __name__ == "__main__":
    main()
