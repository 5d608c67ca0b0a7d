#!/usr/bin/python3
"""A person at the web console, played by Debian's chromium through chromedriver (python3-selenium): runs the
named steps against the page at URL, saves a screenshot after each one in DIR, and prints one line per step,
"step NAME: ok" or "step NAME: FAILED: why". Exits 1 when a step failed. Run it where only loopback is
reachable (inside `unshare -n`): the browser is given nothing else.

Usage: web_console_browser.py --url URL --screenshots DIR --steps online,property,...
Steps: online, property, bad-input, call, refusal, firmware, picture, live, playback, p2p, h265, offline,
back-online."""

import argparse
import os
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_S = 30
VIDEO_WAIT_S = 60


class StepFailed(Exception):
    pass


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--autoplay-policy=no-user-gesture-required", "--window-size=1400,1300",
                 "--allow-loopback-in-peer-connection", "--disable-features=WebRtcHideLocalIpsWithMdns"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class Person:
    def __init__(self, driver):
        self.driver = driver

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def text(self, selector):
        return self.find(selector).text

    def until(self, what, condition, timeout=WAIT_S):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.2).until(lambda d: condition())
        except TimeoutException:
            raise StepFailed(what) from None

    def type_into(self, selector, text):
        element = self.find(selector)
        element.clear()
        element.send_keys(text)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    # --- the steps ---------------------------------------------------------------------------------

    def online(self):
        self.until("the device is not shown online (badge: %s)" % self.text("#online"),
                   lambda: self.text("#online") == "online")
        self.until("no SDK version shown", lambda: self.text("#sdk-version") not in ("", "-"))
        self.until("no firmware version shown", lambda: self.text("#firmware-version") not in ("", "-"))
        self.until("no capability shown", lambda: "EncryptTypeList" in self.text("#capabilities"))
        self.until("no property table", lambda: self.find('#properties tr[data-key="StorageTotalCapacity"]'))
        self.until("no time request shown", lambda: "answered" in self.text("#time-requests"))
        return "online, SDK %s, firmware %s" % (self.text("#sdk-version"), self.text("#firmware-version"))

    def property(self):
        row = '#properties tr[data-key="MicSwitch"]'
        self.until("no MicSwitch row", lambda: self.find(row))
        self.type_into(row + " input", "1")
        self.find(row + " button").click()
        self.until("MicSwitch not reported back as 1 (shows %s)" % self.text(row + " td:nth-child(2)"),
                   lambda: self.text(row + " td:nth-child(2)") == "1")
        self.until("no property event", lambda: '"MicSwitch":1' in self.text("#event-log"))
        return "MicSwitch reported back as 1"

    def bad_input(self):
        self.call_service("WebConsoleBadCall", '{"PushUrl": ', "not valid JSON")
        if "error" not in self.find("#call-message").get_attribute("class"):
            raise StepFailed("the refusal of the bad JSON call is not shown as an error")
        row = '#properties tr[data-key="AlarmSwitch"]'
        self.type_into(row + " input", "[1, 2]")
        self.find(row + " button").click()
        self.until("the list as a property value was not refused",
                   lambda: "not list" in self.text("#property-message"))
        return "refused: %s / %s" % (self.text("#call-message"), self.text("#property-message"))

    def call_service(self, name, params, expected):
        """Calls name with params from the page's form and waits until the call's message holds expected."""
        self.type_into("#call-name", name)
        self.type_into("#call-params", params)
        self.find("#call-form button").click()
        self.until("the call's message lacks %r (%s)" % (expected, self.text("#call-message")),
                   lambda: expected in self.text("#call-message"))

    def call(self):
        """A service with parameters; the device's answer is shown with the call."""
        self.call_service("QueryRecordList", '{"BeginTime":1700000000,"EndTime":1700086400,"QuerySize":20,"Type":99}',
                          "the device answered QueryRecordList (code 200)")
        self.until("the answer lacks the recordings", lambda: '"RecordList"' in self.text("#call-answer"))
        return self.text("#call-message")

    def refusal(self):
        """A service the camera has no handler for: the device's refusal is the call's answer and an event."""
        self.call_service("StopVoiceIntercom", "{}", "the device refused StopVoiceIntercom: unknown service")
        self.driver.find_element(By.CSS_SELECTOR, '#event-filter option[value="refusal"]').click()
        shown = [item.text for item in self.all("#event-log li") if item.is_displayed()]
        if not shown or not all("device refused" in text for text in shown):
            raise StepFailed("the refusal filter shows %s" % shown)
        self.driver.find_element(By.CSS_SELECTOR, '#event-filter option[value=""]').click()
        return "%s; %d refusal events shown alone" % (self.text("#call-message"), len(shown))

    def firmware(self):
        self.type_into("#firmware", "9.9.9")
        self.find("#firmware-announce").click()
        self.until("the firmware progress does not reach 100 (%s)" % self.text("#firmware-step"),
                   lambda: self.find("#firmware-progress").get_attribute("value") == "100")
        return "firmware download: " + self.text("#firmware-step")

    def picture(self):
        before = len(self.all("#pictures img"))
        self.find("#picture").click()
        self.until("no new thumbnail", lambda: len(self.all("#pictures img")) > before)
        self.until("the thumbnail does not load", lambda: self.script(
            "const i = document.querySelector('#pictures img'); return i.complete && i.naturalWidth > 0"))
        return "thumbnail %dx%d" % tuple(self.script(
            "const i = document.querySelector('#pictures img'); return [i.naturalWidth, i.naturalHeight]"))

    def live(self):
        self.find("#live-main").click()
        return self.video_advances(2.0)

    def playback(self):
        self.find("#records").click()
        self.until("no recording on the time line", lambda: self.all("#timeline .record"))
        line = self.find("#timeline")
        # A third of the way along: into the first recording's second half (the test recordings are short).
        ActionChains(self.driver).move_to_element_with_offset(line, -line.size["width"] // 6, 0).click().perform()
        self.until("the playback was not asked for", lambda: "playing back from" in self.text("#records-message"))
        return self.text("#records-message") + "; " + self.video_advances(0.5)

    def video_advances(self, seconds):
        """The video plays past seconds, its frames are decoded and the picture is not uniform."""
        self.until("the video did not advance past %.1f s (%s; %s)" % (seconds, self.text("#video-message"),
                                                                      self.text("#video-figures")),
                   lambda: self.script("return document.getElementById('player').currentTime") > seconds,
                   VIDEO_WAIT_S)
        frames = self.script("return document.getElementById('player').getVideoPlaybackQuality().totalVideoFrames")
        spread = self.script(PICTURE_SPREAD)
        if frames <= 0 or spread < 10:
            raise StepFailed("frames decoded %d, picture spread %d" % (frames, spread))
        return "video at %.1f s, %d frames decoded, picture spread %d" % (
            self.script("return document.getElementById('player').currentTime"), frames, spread)

    def p2p(self):
        """The camera's DTLS-SRTP answer plays: ICE and DTLS connected, past 100 frames decoded, a picture."""
        self.find("#p2p-start").click()
        self.until("the peer-to-peer view did not decode 100 frames (%s; %s)" % (
            self.text("#video-message"), self.text("#video-figures")), lambda: self.script(P2P_FRAMES) > 100,
                   VIDEO_WAIT_S)
        transport = self.script(P2P_TRANSPORT)
        if transport != "connected/connected":
            raise StepFailed("ICE/DTLS %s" % transport)
        return "%s; %dx%d, ICE/DTLS %s; %s" % (
            self.video_advances(1.0), self.script("return document.getElementById('player').videoWidth"),
            self.script("return document.getElementById('player').videoHeight"), transport,
            self.text("#video-figures"))

    def h265(self):
        """H.265 live and peer to peer: the page says what the browser cannot play and offers ffplay."""
        said = []
        for button in ("#live-main", "#p2p-start"):
            self.find(button).click()
            self.until("no word on H.265 (%s)" % self.text("#video-message"),
                       lambda: "H.265" in self.text("#video-message") and "ffplay" in self.text("#video-message"))
            said.append(self.text("#video-message"))
        return " / ".join(said)

    def offline(self):
        self.until("the device is not shown offline", lambda: self.text("#online") == "offline")
        return "offline shown"

    def back_online(self):
        return self.online()


# Frames the peer-to-peer view decoded so far (its figures line), 0 before any.
P2P_FRAMES = r"""
const match = /P2P: .* (\d+) frames decoded/.exec(document.getElementById('video-figures').textContent);
return match ? Number(match[1]) : 0;
"""

# The peer connection's transport as "ICE state/DTLS state" from its statistics.
P2P_TRANSPORT = r"""
return window.p2pView.pc.getStats().then((stats) => {
  let state = 'none';
  stats.forEach((r) => {
    if (r.type !== 'transport') return;
    const pair = r.selectedCandidatePairId && stats.get(r.selectedCandidatePairId);
    state = (pair && pair.state === 'succeeded' ? 'connected' : r.iceState || 'new') + '/' + r.dtlsState;
  });
  return state;
});
"""

# The difference between the brightest and the darkest sampled pixel of the video's current picture.
PICTURE_SPREAD = """
const video = document.getElementById('player');
const canvas = document.createElement('canvas');
canvas.width = 64; canvas.height = 36;
const context = canvas.getContext('2d');
context.drawImage(video, 0, 0, 64, 36);
const data = context.getImageData(0, 0, 64, 36).data;
let low = 255, high = 0;
for (let i = 0; i < data.length; i += 4) {
  const luma = (data[i] + data[i + 1] + data[i + 2]) / 3;
  low = Math.min(low, luma); high = Math.max(high, luma);
}
return Math.round(high - low);
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--url", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--steps", required=True)
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)
    driver = browser()
    failed = False
    try:
        driver.get(args.url)
        person = Person(driver)
        for number, step in enumerate(args.steps.split(","), 1):
            try:
                print("step %s: ok: %s" % (step, getattr(person, step.replace("-", "_"))()), flush=True)
            except (StepFailed, WebDriverException) as error:
                print("step %s: FAILED: %s" % (step, str(error).splitlines()[0] if str(error) else type(error)),
                      flush=True)
                failed = True
            driver.save_screenshot(os.path.join(args.screenshots, "%02d-%s.png" % (number, step)))
            if failed:
                break
    finally:
        driver.quit()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
