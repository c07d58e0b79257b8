"""`make install` puts exactly the expected files in place, and what it
installs works: the program runs and its man page reads without warnings and
names every command of the program's own help."""

import os
import re
import shutil
import subprocess
import unittest

import installed

HERE = os.path.dirname(os.path.abspath(__file__))


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = installed.install(installed.build_dir())
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_files_are_the_expected_list(self):
        with open(os.path.join(HERE, "install_tree.txt")) as f:
            expected = [line.strip() for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(installed.files_under(self.root), expected)

    def test_programs_run(self):
        out = subprocess.run([os.path.join(self.usr, "bin", "velmora"), "--version"],
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout, "velmora version beta-0.2.0\n")
        out = subprocess.run([os.path.join(self.usr, "bin", "velmora-service"), "--help"],
                             capture_output=True, text=True, check=True)
        self.assertTrue(out.stdout.startswith("Usage: velmora-service"), out.stdout)

    def man(self, section, name):
        """The installed page as man formats it, checked to format without warnings."""
        page = os.path.join(self.usr, "share", "man", "man" + section, name + "." + section + ".gz")
        run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                             capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        return re.sub(".\b", "", run.stdout)  # the terminal's bold and underline

    def test_man_page_formats_cleanly_and_names_every_command(self):
        text = self.man("1", "velmora")
        help_text = subprocess.run([os.path.join(self.usr, "bin", "velmora"), "help"],
                                   capture_output=True, text=True, check=True).stdout
        commands = [line.split()[0] for line in
                    help_text.split("Available Commands:\n")[1].split("\n\n")[0].splitlines()]
        self.assertIn("deploy", commands)
        for name in commands:
            self.assertIn("velmora " + name, text)
        self.assertIn("velmora dnslink cloudflare", text)
        for section in ("FILES", "ENVIRONMENT", "EXIT STATUS"):
            self.assertIn("\n" + section + "\n", text)
        self.assertIn("VELMORA_STALL_SECONDS", text)

    def test_service_man_page_names_every_command_and_flag_of_its_usage(self):
        text = self.man("8", "velmora-service")
        usage = subprocess.run([os.path.join(self.usr, "bin", "velmora-service"), "--help"],
                               capture_output=True, text=True, check=True).stdout
        commands = usage.split("Commands:\n")[1].split("\n\n")[0].splitlines()
        self.assertGreaterEqual(len(commands), 6)
        flags = usage.split("Flags of serve:\n")[1].split("\n\n")[0].splitlines()
        self.assertGreaterEqual(len(flags), 15)
        for line in commands + flags:
            synopsis = re.split(r"\s{2,}", line.strip())[0]
            self.assertIn(synopsis, text)


if __name__ == "__main__":
    unittest.main(argv=[__file__])
