"""What every program a test starts keeps between runs goes to the run's own
home and XDG folders, in the temporary folder: nothing is left in the home
folder of whoever runs the tests."""
import os
import pathlib
import pwd
import tempfile

import pytest

import harness

FOLDERS = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")
SHOW = ["/bin/sh", "-c", 'for key in "$@"; do eval "printf \'%s=%s\\n\' $key \\"\\$$key\\""; done',
        "sh"] + list(FOLDERS)


def shown(text):
    return dict(line.split("=", 1) for line in text.decode().splitlines())


@pytest.mark.parametrize("env", [
    # A compositor's: built from nothing, as Mesa's fallback to the password
    # database's home would catch.
    {"PATH": os.defpath},
    # A box's: the runner's environment without its desktop.
    "base",
], ids=["from-nothing", "base"])
@pytest.mark.parametrize("how", ["run", "start"])
def test_every_program_gets_the_runs_folders(lab, env, how):
    env = harness.base_env() if env == "base" else env
    if how == "run":
        folders = shown(harness.run(SHOW, env, 10).stdout)
    else:
        out = lab.work / "shown"
        proc = lab.start(SHOW, env, stdout=out)
        proc.wait(10)
        folders = shown(out.read_bytes())
    temporary = pathlib.Path(tempfile.gettempdir()).resolve()
    home = pathlib.Path(pwd.getpwuid(os.getuid()).pw_dir).resolve()
    for key in FOLDERS:
        folder = pathlib.Path(folders.get(key) or "/nonexistent").resolve()
        assert folder.is_dir() and temporary in folder.parents, "%s=%s" % (key, folder)
        assert folder != home and home not in folder.parents, "%s=%s" % (key, folder)
    assert len(set(folders[key] for key in FOLDERS)) == len(FOLDERS), folders


def test_a_folder_a_test_names_is_kept(lab):
    cache = lab.folder("quivo-cache.")
    folders = shown(harness.run(SHOW, {"PATH": os.defpath, "XDG_CACHE_HOME": str(cache)}, 10).stdout)
    assert folders["XDG_CACHE_HOME"] == str(cache)
