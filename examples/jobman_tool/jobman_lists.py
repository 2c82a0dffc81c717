"""The daemon's job lists as jobman_tool prints them, and trays made with
tray_tool with its estimate: what the tests that build on a printer station
(varno_check.PrinterStation) read and make."""
import os
import subprocess
import time

from varno_check import box_stl, check


class JobLists:
    def __init__(self, jobman, station, work):
        self.jobman, self.data, self.work, self.env = jobman, station.data, work, station.env

    def run(self, program, *args):
        """One of the station's programs, on the station's data and ini."""
        return subprocess.run([program, *args, "--session", "--data", self.data, "--ini",
                               self.work], capture_output=True, encoding="utf-8",
                              errors="replace", timeout=300, env=self.env)

    def rows(self, which="queue"):
        """{job name: its row's cells} of the queue (or the history)."""
        lines = self.run(self.jobman, which).stdout.splitlines()
        at = next((i for i, line in enumerate(lines) if line.startswith("columns ")), len(lines))
        columns = int(lines[at].split()[1]) if at < len(lines) else 0
        found = {}
        for line in lines[at + 1:]:
            cells = line.split("\t")
            if len(cells) == columns:
                found[cells[0]] = cells
        return found

    def row_when(self, name, wanted, which="queue", seconds=180, history_too=False):
        """The row of job `name` once `wanted` holds for it, or the last one
        seen. With `history_too` a job no longer in the queue is looked for
        in the history (a job that completes moves there)."""
        deadline = time.time() + seconds
        row = None
        while time.time() < deadline:
            row = self.rows(which).get(name)
            if not row and history_too and which == "queue":
                row = self.rows("history").get(name)
            if row and wanted(row):
                return row
            time.sleep(0.1)
        return row

    def completed(self, name, which="queue"):
        """The model and support grams job `name` used, once it completed."""
        row = self.row_when(name, lambda r: r[1] == "Completed", which)
        check(row is not None and row[1] == "Completed", f"{name} completed: {row}")
        return used(row) if row and row[1] == "Completed" else (0, 0)

    def tray(self, tray_tool, name, x, y, z):
        """A tray of one box made with tray_tool, and tray_tool's estimate of
        it ({"model_g": ..., "support_g": ..., "time_s": ...})."""
        stl = os.path.join(self.work, name + ".stl")
        box_stl(stl, x, y, z)
        path = os.path.join(self.work, name + ".vrntf")
        for args in (("new", path), ("insert", path, stl), ("place", path)):
            out = self.run(tray_tool, *args)
            check(out.returncode == 0, f"tray_tool {args[0]} {name}: {out.stdout} {out.stderr}")
        out = self.run(tray_tool, "estimate", path)
        check(out.returncode == 0, f"tray_tool estimate {name}: {out.stdout} {out.stderr}")
        return path, dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)


def grams(cell):
    """The grams of a consumption cell ("12 g."), None when empty."""
    return int(cell.split()[0]) if cell.strip() else None


def used(row):
    """The model and support grams of a completed job's row."""
    return int(row[4].split()[0]), int(row[5].split()[0])


def near(got, want, what, slack=1.6):
    """Whole grams of the row against tenths of grams, each within `slack`."""
    check(all(abs(g - w) <= slack for g, w in zip(got, want)), f"{what}: {got} against {want}")


def bus_call(env, interface, method, *args):
    """A method of the queue server's automation object, as a client calls
    it on the session bus of `env`; its printed answer."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.varno.VarnoJQ",
                          "--object-path", "/JobRoster", "--method",
                          f"org.varno.{interface}.{method}", *args],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                         env=env)
    check(out.returncode == 0, f"{method} {args}: {out.stdout} {out.stderr}")
    return out.stdout
