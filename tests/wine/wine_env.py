"""The Wine environment of the Windows tests: a private prefix under build/, our
own Xvfb, and the dialog driver. Everything started here is stopped here, by
process id, and the wineserver with `wineserver -k` under our own prefix only;
the user's own prefix and display are never touched."""

import os
import shutil
import signal
import subprocess
import time

WINE = "/usr/lib/wine/wine64"  # the 64-bit loader: the wrappers prefer the 32-bit one
WINESERVER_CANDIDATES = ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "/usr/bin/wineserver")
XVFB = "/usr/bin/Xvfb"
GUARD = 120  # seconds; a guard against a hang, never a measure of speed


class Unavailable(Exception):
    """Wine or Xvfb is not installed: the tests are skipped, not failed."""


def wineserver():
    for path in WINESERVER_CANDIDATES:
        if os.access(path, os.X_OK):
            return path
    raise Unavailable("no wineserver")


class WineEnv:
    def __init__(self, prefix, screen="1024x768x24"):
        self.screen = screen  # width x height x depth of our Xvfb
        for tool in (WINE, XVFB):
            if not os.access(tool, os.X_OK):
                raise Unavailable("%s is not installed" % tool)
        self.prefix = os.path.abspath(prefix)
        self.server = wineserver()
        self.xvfb = None
        self.children = []
        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k != "DISPLAY"}
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEARCH="win64")
        self.env = env

    # -- start and stop -------------------------------------------------------

    def start(self):
        self._start_xvfb()
        self._make_prefix()
        self._privatise_shell_folders()
        return self

    def _privatise_shell_folders(self):
        """wineboot links the user's Desktop, Documents and the like to folders of
        the real home; a test that writes there (a desktop shortcut) would reach
        the user's own files. Each such link becomes a folder inside the prefix."""
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users) if os.path.isdir(users) else []:
            for name in os.listdir(os.path.join(users, user)):
                path = os.path.join(users, user, name)
                if os.path.islink(path) and not os.path.realpath(path).startswith(self.prefix + os.sep):
                    os.remove(path)
                    os.makedirs(path)

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            [XVFB, "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", self.screen],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + number.strip().decode()

    def _make_prefix(self):
        """Makes the prefix once: wineboot, then the two settings the tests need.
        A stamp written last marks it complete, so a broken prefix is made anew."""
        stamp = os.path.join(self.prefix, ".zub-ready")
        if os.path.exists(stamp):
            return
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        self.run([WINE, "wineboot", "--init"], timeout=600)
        # Without a window manager every closed window would otherwise stall the
        # program for about two seconds; a crash must end the process, not wait.
        self.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"])
        self.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                  "/t", "REG_DWORD", "/d", "0", "/f"])
        # The registry reaches the prefix's files only when the wineserver ends.
        subprocess.run([self.server, "-w"], env=self.env, timeout=GUARD, check=False)
        with open(stamp, "w") as f:
            f.write("ok\n")

    def stop(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()
        self.children = []
        if "DISPLAY" in self.env:
            subprocess.run([self.server, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=GUARD, check=False)
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.send_signal(signal.SIGTERM)
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        self.xvfb = None

    def leftovers(self):
        """Processes still running that we started: any under our prefix, or our Xvfb."""
        mark = ("WINEPREFIX=" + self.prefix).encode()
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mark in f.read().split(b"\0"):
                        with open("/proc/%s/cmdline" % pid, "rb") as c:
                            found.append("%s %s" % (pid, c.read().replace(b"\0", b" ").decode(errors="replace")))
            except OSError:
                pass
        return found

    # -- programs -------------------------------------------------------------

    def run(self, argv, cwd=None, timeout=GUARD, extra_env=None):
        """Runs a program to its end; returns (exit code, output)."""
        p = self.spawn(argv, cwd=cwd, extra_env=extra_env)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            raise RuntimeError("%s did not end within %d s" % (argv, timeout))
        finally:
            self.children.remove(p)
        return p.returncode, out

    def spawn(self, argv, cwd=None, stdin=subprocess.DEVNULL, extra_env=None):
        """Starts a program; extra_env adds variables for it alone."""
        env = dict(self.env, **(extra_env or {}))
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        self.children.append(p)
        return p

    def screenshot(self, path):
        """Saves the whole screen as a PNG (ImageMagick's own convert, by its full name)."""
        xwd = path + ".xwd"
        subprocess.run(["import", "-window", "root", "xwd:" + xwd], env=self.env, timeout=GUARD, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["convert-im6.q16", "xwd:" + xwd, "-trim", path], env=self.env, timeout=GUARD,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(xwd)


class Driver:
    """The dialog driver, run under Wine; one command per line, one answer per line."""

    def __init__(self, env, exe):
        self.p = env.spawn([WINE, exe], stdin=subprocess.PIPE)
        ready = self._line()
        if not ready.startswith("ready "):
            raise RuntimeError("driver did not start: %r" % ready)
        self.base_units = tuple(int(v) for v in ready.split()[1:3])

    def _line(self):
        import select
        deadline = time.monotonic() + GUARD
        buf = b""
        while not buf.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("driver gave no answer")
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if not ready:
                continue
            byte = os.read(self.p.stdout.fileno(), 1)
            if not byte:
                raise RuntimeError("driver ended: %r" % buf)
            buf += byte
        return buf[:-1].decode("utf-8", "replace")

    def ask(self, command):
        self.p.stdin.write((command + "\n").encode("utf-8"))
        self.p.stdin.flush()
        return self._line()

    def ask_list(self, command):
        lines = [self.ask(command)]
        while lines[-1] != "end" and not lines[-1].startswith("error"):
            lines.append(self._line())
        return lines[:-1]

    def quit(self):
        if self.p.poll() is None:
            try:
                self.p.stdin.write(b"quit\n")
                self.p.stdin.close()
                self.p.wait(timeout=30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            i += 1
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(text[i], text[i]))
        else:
            out.append(c)
        i += 1
    return "".join(out)
