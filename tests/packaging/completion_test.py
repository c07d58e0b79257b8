"""The installed completion scripts, in the shells people use: bash typed at
on a pseudo-terminal (Tab pressed after each partial word), zsh loading its
function through compinit, fish asked for its candidates."""

import os
import pty
import select
import shutil
import subprocess
import tempfile
import time
import unittest

import installed


class Terminal:
    """An interactive shell on a pseudo-terminal."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.screen = b""

    def type(self, text):
        os.write(self.fd, text.encode())

    def wait_for(self, text, timeout=10):
        """Reads until `text` has appeared since the last mark; fails otherwise."""
        deadline = time.monotonic() + timeout
        want = text.encode()
        while want not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%r never appeared; the screen shows %r" % (text, self.screen))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.screen += os.read(self.fd, 4096)
                except OSError:
                    break
        self.screen = b""

    def close(self):
        os.close(self.fd)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = installed.install(installed.build_dir())
        cls.usr = os.path.join(cls.root, "usr")
        cls.home = tempfile.mkdtemp(prefix="velmora-home-")
        cls.env = dict(os.environ, HOME=cls.home, TERM="dumb",
                       PATH=os.path.join(cls.usr, "bin") + os.pathsep + os.environ["PATH"])
        with open(os.path.join(cls.home, "example.txt"), "w") as f:
            f.write("an example\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)
        shutil.rmtree(cls.home)

    def script(self, *parts):
        return os.path.join(self.usr, "share", *parts)

    def test_bash_completes_commands_flags_and_files(self):
        rc = os.path.join(self.home, ".bashrc-test")
        with open(rc, "w") as f:
            f.write("PS1='ready> '\nsource %s\n" % self.script("bash-completion", "completions", "velmora"))
        term = Terminal(["bash", "--noprofile", "--rcfile", rc, "-i"], self.env, self.home)
        try:
            term.wait_for("ready> ")
            cases = [
                ("velmora de\t", "velmora deploy "),
                ("velmora dnslink \t", "cloudflare "),
                ("velmora pin ex\t", "example.txt "),
                ("velmora deploy --he\t", "--help "),
            ]
            for typed, shown in cases:
                with self.subTest(typed=typed):
                    term.type(typed)
                    term.wait_for(shown)
                    term.type("\x15")  # Ctrl-U: clear the line for the next case
        finally:
            term.close()

    def test_zsh_loads_the_function_through_compinit(self):
        folder = os.path.dirname(self.script("zsh", "vendor-completions", "_velmora"))
        run = subprocess.run(
            ["zsh", "-f", "-c",
             "fpath=(%s $fpath); autoload -Uz compinit && compinit -u -D && "
             "print -r -- ${_comps[velmora]} && autoload +X _velmora" % folder],
            capture_output=True, text=True, env=self.env)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(run.stdout, "_velmora\n")

    def test_fish_offers_the_commands_with_their_texts(self):
        run = subprocess.run(
            ["fish", "--no-config", "-c",
             "source %s; complete -C 'velmora d'; complete -C 'velmora dnslink '"
             % self.script("fish", "vendor_completions.d", "velmora.fish")],
            capture_output=True, text=True, env=self.env)
        self.assertEqual(run.stderr, "")
        lines = run.stdout.splitlines()
        self.assertIn("deploy\tDeploys your project to the internet and IPFS", lines)
        self.assertIn("dnslink\tLets you configure DNSLink locally", lines)
        self.assertIn("cloudflare\tConfigures Cloudflare for DNSLink", lines)


if __name__ == "__main__":
    unittest.main(argv=[__file__])
