#!/usr/bin/python3
"""The example sites in a real browser.

Starts velmora-service over a fresh data directory, deploys examples/site
and examples/spa with the real velmora binary, and loads them in headless
Chromium (Debian's chromium and chromium-driver, through Selenium) at
http://SITE.localhost:PORT/: the script-rendered text, the stylesheet, the
image, a page in a sub-directory, a _redirects redirect, the custom 404 and
a deep link of the single-page example. The example site is also served on
a domain of its own, which Chromium resolves to the service's address
(--host-resolver-rules), with its stylesheet sent in gzip. Keeps a
screenshot of the home page at OUT/site.png.
"""

import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
# The example site's own domain: a reserved name that no browser upgrades to
# HTTPS on its own.
DOMAIN = "www.demo.test"


def run(command, stdin="", env=None, cwd=None):
    done = subprocess.run(command, input=stdin, env=env, cwd=cwd, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"{command} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


class Sites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        root = cls.scratch.name
        data = os.path.join(root, "data")
        home = os.path.join(root, "home")
        os.makedirs(home)
        service_env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}

        def admin(*words):
            return run([ARGS.service, "--data", data, *words], env=service_env).strip()

        token = admin("user", "add", "ann@example.com", "--name", "Ann")
        sites = {"demo": (admin("site", "add", "ann@example.com", "demo"), "site", False),
                 "app": (admin("site", "add", "ann@example.com", "app"), "spa", True)}
        cls.log = open(os.path.join(root, "service.log"), "w")
        cls.service = subprocess.Popen([ARGS.service, "--data", data, "serve", "--listen", "127.0.0.1:0",
                                        "--admin-listen", "off"],
                                       env=service_env, stdout=subprocess.PIPE, stderr=cls.log, text=True)
        line = cls.service.stdout.readline()
        if not line.startswith("listening on http://127.0.0.1:"):
            cls.service.kill()
            raise AssertionError(f"velmora-service did not start: {line!r}")
        cls.port = int(line.strip().rsplit(":", 1)[1])
        api = f"http://127.0.0.1:{cls.port}"
        user_env = {"HOME": home, "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin",
                    "VELMORA_API_URL": api, "VELMORA_UPLOAD_URL": api}
        run([ARGS.velmora, "login"], stdin=token + "\n", env=user_env, cwd=home)
        for name, (site_id, example, spa) in sites.items():
            project = os.path.join(root, name)
            # An example is a project: its files are in its public directory.
            shutil.copytree(os.path.join(ARGS.examples, example), project)
            with open(os.path.join(project, "velmora.config.json"), "w") as config:
                json.dump({"id": site_id, "site": name, "public": "public", "spa": spa, "version": 0}, config)
            run([ARGS.velmora, "deploy"], env=user_env, cwd=project)
        # Added while the service runs, as an operator would.
        admin("site", "domain", "add", "demo", DOMAIN)

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1000,800",
                     f"--user-data-dir={os.path.join(root, 'chromium')}",
                     f"--host-resolver-rules=MAP {DOMAIN} 127.0.0.1", "--disable-features=HttpsUpgrades"):
            options.add_argument(flag)
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.service.terminate()
        cls.service.wait(timeout=30)
        cls.log.close()
        cls.scratch.cleanup()

    def url(self, site, path):
        return f"http://{site}.localhost:{self.port}{path}"

    def load(self, site, path):
        self.browser.get(self.url(site, path))
        WebDriverWait(self.browser, 30).until(lambda b: b.execute_script("return document.readyState") == "complete")

    def test_home_page_renders_with_script_style_and_image(self):
        self.load("demo", "/")
        greeting = self.browser.find_element(By.ID, "greeting")
        self.assertEqual(greeting.text, f"Rendered by app.js, served from demo.localhost:{self.port}/")
        # style.css: .rendered { border-left: 4px solid #2b6cb0 } and a blue h1.
        self.assertEqual(greeting.value_of_css_property("border-left-width"), "4px")
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").value_of_css_property("color"),
                         "rgba(43, 108, 176, 1)")
        logo = self.browser.find_element(By.ID, "logo")
        self.assertTrue(self.browser.execute_script("return arguments[0].complete", logo))
        self.assertGreater(self.browser.execute_script("return arguments[0].naturalWidth", logo), 0)
        os.makedirs(ARGS.out, exist_ok=True)
        self.assertTrue(self.browser.save_screenshot(os.path.join(ARGS.out, "site.png")))

    def test_page_in_a_sub_directory_with_its_relative_stylesheet(self):
        self.load("demo", "/docs/guide.html")
        self.assertEqual(self.browser.title, "Guide")
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").value_of_css_property("color"),
                         "rgba(43, 108, 176, 1)")

    def test_redirects_file_sends_the_browser_on(self):
        self.load("demo", "/old-about")
        self.assertEqual(self.browser.current_url, self.url("demo", "/about/"))
        self.load("demo", "/guide")  # a rewrite: the address stays
        self.assertEqual(self.browser.current_url, self.url("demo", "/guide"))
        self.assertEqual(self.browser.title, "Guide")

    def test_missing_page_shows_the_custom_404(self):
        self.load("demo", "/no/such/page")
        with open(os.path.join(ARGS.examples, "site", "public", "404.html")) as page:
            expected_title = page.read().split("<title>")[1].split("</title>")[0]
        self.assertEqual(self.browser.title, expected_title)
        with self.assertRaises(urllib.error.HTTPError) as answer:
            urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{self.port}/no/such/page",
                                                          headers={"Host": f"demo.localhost:{self.port}"}))
        self.assertEqual(answer.exception.code, 404)
        self.assertIn(f"<title>{expected_title}</title>", answer.exception.read().decode())

    def test_site_on_its_own_domain_with_its_stylesheet_in_gzip(self):
        home = f"http://{DOMAIN}:{self.port}/"
        self.browser.get(home)
        WebDriverWait(self.browser, 30).until(lambda b: b.execute_script("return document.readyState") == "complete")
        self.assertEqual(self.browser.current_url, home)
        self.assertEqual(self.browser.find_element(By.ID, "greeting").text,
                         f"Rendered by app.js, served from {DOMAIN}:{self.port}/")
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").value_of_css_property("color"),
                         "rgba(43, 108, 176, 1)")
        # The browser received the stylesheet compressed and applied it.
        sizes = self.browser.execute_script(
            "const e = performance.getEntriesByName(arguments[0])[0];"
            "return [e.encodedBodySize, e.decodedBodySize];", home + "assets/style.css")
        with open(os.path.join(ARGS.examples, "site", "public", "assets", "style.css"), "rb") as css:
            expected = css.read()
        self.assertEqual(sizes[1], len(expected))
        self.assertLess(sizes[0], sizes[1])
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/assets/style.css",
                                         headers={"Host": f"{DOMAIN}:{self.port}", "Accept-Encoding": "gzip"})
        with urllib.request.urlopen(request) as answer:
            self.assertEqual(answer.headers["Content-Encoding"], "gzip")
            self.assertEqual(answer.headers["Vary"], "Accept-Encoding")
            self.assertEqual(gzip.decompress(answer.read()), expected)

    def test_single_page_deep_link_is_routed_in_the_browser(self):
        self.load("app", "/about/team")
        view = self.browser.find_element(By.ID, "view")
        self.assertEqual(view.get_attribute("data-route"), "/about/team")
        self.assertEqual(view.text, "The team: routed in the browser, not found as a file.")
        self.assertEqual(self.browser.current_url, self.url("app", "/about/team"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--out", required=True, help="where site.png is kept")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
