"""UNSPOOLX.EXE started under DOS (DOSBox, headless): it prints its two-line
message and ends with exit code 1."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "exe"))
import pe_file  # noqa: E402

EXE = pe_file.exe_path_or_skip()
if not shutil.which("dosbox"):
    print("skipped: dosbox is not installed (tools/install-deps installs it)")
    sys.exit(pe_file.SKIP)
MESSAGE = b"\r\nThis SFX archive requires Win3.1\r\nPKUNZIP.EXE may be used for DOS-based access\r\n"

# Sound and extra memory are of no use here; without them DOSBox starts quietly.
CONFIG = """[sdl]
output=surface
[mixer]
nosound=true
[speaker]
pcspeaker=false
"""


def run_in_dosbox(folder):
    """Runs UNSPOOLX.EXE from a DOSBox drive C: on folder, its output
    redirected to OUT.TXT. The shell's IF ERRORLEVEL n (true for exit codes of
    n and more) appends one line per level reached to LEVEL.TXT."""
    with open(os.path.join(folder, "dosbox.conf"), "w") as f:
        f.write(CONFIG)
    commands = ["mount c " + folder, "c:", "UNSPOOLX.EXE > OUT.TXT",
                "IF ERRORLEVEL 1 ECHO 1>> LEVEL.TXT", "IF ERRORLEVEL 2 ECHO 2>> LEVEL.TXT", "exit"]
    arguments = ["dosbox", "-conf", os.path.join(folder, "dosbox.conf"), "-noconsole"]
    for command in commands:
        arguments += ["-c", command]
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run(arguments, env=environment, cwd=folder, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)


def read(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class DosStart(unittest.TestCase):
    def test_prints_the_message_and_ends_with_exit_code_1(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(EXE, os.path.join(folder, "UNSPOOLX.EXE"))
            run_in_dosbox(folder)
            self.assertEqual(read(folder, "OUT.TXT"), MESSAGE)
            self.assertEqual((read(folder, "LEVEL.TXT") or b"").split(), [b"1"], "exit code 1, not more")


if __name__ == "__main__":
    unittest.main()
