#!/usr/bin/env python3
"""The server's pages in a real browser: chromium, driven through chromium-driver, logs in through
the form, opens a share, shows a picture and plays a video, and takes a screenshot of the listing.

Usage: browser_test.py BIN_FOLDER SCREENSHOT_FOLDER
The test video is recorded by the browser itself (a canvas through MediaRecorder), so no encoder
is needed."""

import base64
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

RECORD_VIDEO = """
const done = arguments[arguments.length - 1];
const canvas = document.createElement('canvas');
canvas.width = 160; canvas.height = 120;
document.body.appendChild(canvas);
const paint = canvas.getContext('2d');
let frame = 0;
const timer = setInterval(() => {
  paint.fillStyle = 'hsl(' + (frame * 12 % 360) + ',70%,50%)';
  paint.fillRect(0, 0, 160, 120);
  paint.fillStyle = '#fff';
  paint.fillRect(frame * 4 % 160, 40, 20, 40);
  frame++;
}, 40);
const recorder = new MediaRecorder(canvas.captureStream(25), {mimeType: 'video/webm;codecs=vp8'});
const parts = [];
recorder.ondataavailable = event => parts.push(event.data);
recorder.onstop = () => {
  clearInterval(timer);
  const reader = new FileReader();
  reader.onload = () => done(reader.result);
  reader.readAsDataURL(new Blob(parts, {type: 'video/webm'}));
};
recorder.start(250);
setTimeout(() => recorder.stop(), 2500);
"""


def png(width, height, shade):
    """A small gradient picture."""
    rows = b"".join(
        b"\x00" + bytes(c for x in range(width) for c in (x * 255 // width, y * 255 // height, shade))
        for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def registry_file(values):
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela]"]
    for name, value in values.items():
        text = "dword:%08x" % value if isinstance(value, int) else '"%s"' % value
        lines.append('"%s"=%s' % (name, text))
    return "\r\n".join(lines) + "\r\n\r\n"


def browser(width, height, phone=False):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--disable-gpu", "--autoplay-policy=no-user-gesture-required",
                     "--window-size=%d,%d" % (width, height), "--disable-dev-shm-usage"):
        options.add_argument(argument)
    if phone:  # a window cannot be made that narrow: the browser stands in for a phone instead
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": 2.0}})
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to run as root otherwise
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, what, seconds=15):
    WebDriverWait(driver, seconds).until(lambda _: condition(), message=what)


def main():
    bin_folder = pathlib.Path(sys.argv[1])
    screenshots = pathlib.Path(sys.argv[2])
    screenshots.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="vela_browser_"))
    server = None
    driver = browser(1024, 768)
    try:
        media = work / "media"
        (media / "Day two").mkdir(parents=True)
        (media / "harbour.png").write_bytes(png(320, 200, 40))
        (media / "sunset.png").write_bytes(png(240, 240, 200))
        (media / "Day two" / "market.png").write_bytes(png(200, 150, 120))
        (media / "not shown.txt").write_text("the mask leaves this out")
        driver.set_script_timeout(30)
        driver.get("about:blank")
        video = driver.execute_async_script(RECORD_VIDEO)
        (media / "clip.webm").write_bytes(base64.b64decode(video.split(",", 1)[1]))

        registry = work / "registry"
        registry.mkdir()
        (registry / "HKEY_LOCAL_MACHINE.reg").write_text(registry_file({
            "PageHeading": "Brookfern Family Media", "ThemeName": "Media Server Blue",
            "MainGraphic": "Family", "LocalAdminOnly": 1, "Port": 80}))
        subprocess.run([str(bin_folder / "browser_setup_helper"), str(work), str(media)], check=True)
        environment = dict(os.environ, VELA_REGISTRY_DIR=str(registry))
        server = subprocess.Popen(
            [str(bin_folder / "vela"), "--folder", str(work), "--port", "0", "--listen", "127.0.0.1"],
            stdout=subprocess.PIPE, env=environment, text=True)
        first = server.stdout.readline()
        assert first.startswith("vela: serving on port "), first
        site = "http://127.0.0.1:" + first.split()[-1]

        # Log in through the form.
        driver.get(site + "/")
        assert driver.title == "Brookfern Family Media", driver.title
        graphic = driver.find_element(By.CSS_SELECTOR, "img.graphic")
        wait(driver, lambda: driver.execute_script("return arguments[0].naturalWidth", graphic) > 0,
             "the opening graphic")
        driver.save_screenshot(str(screenshots / "server-login.png"))
        driver.find_element(By.NAME, "name").send_keys("visitor")
        driver.find_element(By.NAME, "password").send_keys("opensesame")
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait(driver, lambda: driver.find_elements(By.LINK_TEXT, "Holiday"), "the share list")

        # Open the share: a grid of pictures that load, and the listing.
        driver.find_element(By.LINK_TEXT, "Holiday").click()
        wait(driver, lambda: driver.find_elements(By.CSS_SELECTOR, ".grid img"), "the picture grid")
        loaded = "return [...document.querySelectorAll('.grid img')].every(i => i.complete && i.naturalWidth > 0)"
        wait(driver, lambda: driver.execute_script(loaded), "the previews to load")
        names = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "td.name")]
        assert names == ["Day two/", "clip.webm", "harbour.png", "sunset.png"], names
        driver.save_screenshot(str(screenshots / "server-listing.png"))

        # A picture on its own page.
        driver.find_element(By.LINK_TEXT, "sunset.png").click()
        picture = driver.find_element(By.CSS_SELECTOR, "img.view")
        wait(driver, lambda: driver.execute_script("return arguments[0].naturalWidth", picture) == 240,
             "the picture")
        driver.back()

        # The video plays: its time moves on.
        driver.find_element(By.LINK_TEXT, "clip.webm").click()
        player = driver.find_element(By.TAG_NAME, "video")
        driver.execute_script("arguments[0].muted = true; arguments[0].play();", player)
        wait(driver, lambda: driver.execute_script("return arguments[0].currentTime", player) > 0.5,
             "the video to play")
        assert driver.execute_script("return arguments[0].error", player) is None
        driver.save_screenshot(str(screenshots / "server-video.png"))

        # The same listing on a phone's screen.
        phone = browser(412, 915, phone=True)
        try:
            phone.get(site + "/")
            phone.find_element(By.NAME, "name").send_keys("visitor")
            phone.find_element(By.NAME, "password").send_keys("opensesame")
            phone.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            wait(phone, lambda: phone.find_elements(By.LINK_TEXT, "Holiday"), "the share list")
            phone.find_element(By.LINK_TEXT, "Holiday").click()
            wait(phone, lambda: phone.execute_script(loaded), "the previews to load")
            wide = phone.execute_script("return document.documentElement.scrollWidth")
            assert wide <= 412, "the page is %d pixels wide on a phone" % wide
            phone.save_screenshot(str(screenshots / "server-listing-phone.png"))
        finally:
            phone.quit()

        # Log out: back at the form.
        driver.get(site + "/")
        driver.find_element(By.XPATH, "//button[text()='Log out']").click()
        wait(driver, lambda: driver.find_elements(By.NAME, "password"), "the log-in form")
        print("browser test passed; screenshots in", screenshots)
    finally:
        driver.quit()
        if server is not None:
            server.terminate()
            server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    assert server.returncode == 0, server.returncode


if __name__ == "__main__":
    main()
