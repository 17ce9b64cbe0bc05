#!/usr/bin/python3
"""Side by side: this program (two builds) and two desktop radio players, as a person meets them.

All runs share one X display (Xvfb), one PulseAudio server whose default sink is a null sink,
and one local Icecast mount fed with a tone. Each run gets a fresh HOME, XDG folders, session
bus (and for this program a fresh TUNORA_HOME and development backend). Per run:

  start to window mapped   from the program's exec to its first viewable window (xdotool poll)
  RSS after start          once start-up has settled (this program: program + widget)
  idle CPU, window shown   CPU-s over the 60 s after start-up has settled
  play command to sound    MPRIS OpenUri over the session bus to the first chunk at the null
                           sink's monitor (parec) that is not silence
  CPU playing              CPU-s/min over the 120 s after the first sound
  RSS after 2 min playing

Runs are interleaved: each round runs every program once, the order rotated by one per round.
The 1-minute load average is recorded at each run's start, at its play command and at its end.
A run that shows no window, gets no sound, or whose sound stops is reported as failed.

Needs scripts/setup-peers.sh (as root or with sudo) and the release builds named by --build.
"""
import argparse
import array
import csv
import datetime
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
RATE = 44100
CHANNELS = 2
LOUD = 64  # about -54 dBFS: a decoder's or a fade's near-silence is not sound
STATION = "radio-abendwind"
MOUNT = "/tone.mp3"
SOURCE_PASSWORD = "peers-source"


def log(*parts):
    stamp = datetime.datetime.utcnow().strftime("%H:%M:%S")
    print(stamp, *parts, flush=True)


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- processes -----------------------------------------------------------------------------

class Started:
    """Processes this harness started, each in a process group of its own; only these are
    ended."""

    def __init__(self):
        self.procs = []

    def start(self, args, env, logfile, **kw):
        out = open(logfile, "ab")
        p = subprocess.Popen(args, env=env, stdout=kw.pop("stdout", out), stderr=out,
                             stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop(self, p, grace=5.0):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of its group (helpers it spawned) goes too.
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            p.wait(2)
        except subprocess.TimeoutExpired:
            pass
        if p in self.procs:
            self.procs.remove(p)

    def stop_all(self):
        for p in reversed(list(self.procs)):
            self.stop(p, grace=3.0)


def proc_stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: fields start after the last ")".
    fields = text[text.rindex(")") + 2:].split()
    return fields  # fields[0] is field 3 (state)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        st = proc_stat(int(entry))
        if st:
            children.setdefault(int(st[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def cpu_seconds(pids):
    """CPU seconds of these processes and their descendants (reaped children included)."""
    total = 0
    seen = set()
    for root in pids:
        for p in [root] + descendants(root):
            if p in seen:
                continue
            seen.add(p)
            st = proc_stat(p)
            if not st:
                continue
            total += int(st[11]) + int(st[12])  # utime, stime
            if p == root:
                total += int(st[13]) + int(st[14])  # cutime, cstime
    return total / CLK_TCK


def rss_mb(pids, tree=True):
    """Resident MB of these processes, with their descendants unless tree is False."""
    total = 0
    seen = set()
    for root in pids:
        for p in [root] + (descendants(root) if tree else []):
            if p in seen:
                continue
            seen.add(p)
            try:
                with open(f"/proc/{p}/status") as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total / 1024.0


# --- the sink's monitor ----------------------------------------------------------------------

class Monitor:
    """Reads the null sink's monitor with parec and notes when a chunk that is not silence
    arrives, on the monotonic clock."""

    def __init__(self, started, env, device, logfile):
        self.proc = started.start(
            ["parec", "--device=" + device, "--format=s16le", f"--rate={RATE}",
             f"--channels={CHANNELS}", "--latency-msec=10", "--process-time-msec=5", "--raw"],
            env, logfile, stdout=subprocess.PIPE)
        self.armed_at = None
        self.first_loud = None
        self.last_loud = 0.0
        self.last_chunk = 0.0
        self.lock = threading.Lock()
        self.odd = b""
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            if not data:
                return
            at = time.monotonic()
            data = self.odd + data
            cut = len(data) - len(data) % 2
            self.odd = data[cut:]
            samples = array.array("h", data[:cut])
            loud = bool(samples) and (max(samples) > LOUD or min(samples) < -LOUD)
            with self.lock:
                self.last_chunk = at
                if loud:
                    self.last_loud = at
                    if self.armed_at is not None and self.first_loud is None and at >= self.armed_at:
                        self.first_loud = at

    def arm(self, at):
        with self.lock:
            self.armed_at = at
            self.first_loud = None

    def wait_first_loud(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if self.first_loud is not None:
                    return self.first_loud
            time.sleep(0.002)
        return None

    def silent_for(self, seconds):
        with self.lock:
            return time.monotonic() - self.last_loud >= seconds

    def alive(self):
        with self.lock:
            return time.monotonic() - self.last_chunk < 2.0


# --- X -------------------------------------------------------------------------------------------

def visible_window(display_env, pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                       env=display_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ids = r.stdout.split()
    return ids[0].decode() if ids else None


def screenshot(display_env, path):
    subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "use-damage=false", "num-buffers=1",
                    "!", "videoconvert", "!", "pngenc", "!", "filesink", "location=" + path],
                   env=display_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)


# --- D-Bus ---------------------------------------------------------------------------------------

class Bus:
    def __init__(self, address):
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, dest, path, iface, method, params, timeout_ms=10000):
        return self.conn.call_sync(dest, path, iface, method, params, None,
                                   Gio.DBusCallFlags.NONE, timeout_ms, None)

    def names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", None).unpack()[0]

    def owner_pid(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                             GLib.Variant("(s)", (name,))).unpack()[0]
        except GLib.Error:
            return None

    def mpris_name_of(self, pid, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for n in self.names():
                if n.startswith("org.mpris.MediaPlayer2.") and self.owner_pid(n) == pid:
                    return n
            time.sleep(0.1)
        return None

    def open_uri(self, name, uri):
        self.call(name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "OpenUri",
                  GLib.Variant("(s)", (uri,)))


# --- shared servers ------------------------------------------------------------------------

class Shared:
    """The X display, the sound server with its null sink, the Icecast mount and its source,
    and a GStreamer registry warmed once (a person's machine has one: a fresh HOME would make
    every program scan the plugins on its first start)."""

    def __init__(self, root, started, registry_update):
        self.root = root
        self.started = started
        self.base_env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # No accessibility bus on this display: GTK would otherwise try to start one.
            "NO_AT_BRIDGE": "1",
            "GST_REGISTRY_1_0": os.path.join(root, "gst-registry.bin"),
        }
        self.start_x()
        self.start_pulse()
        self.start_icecast()
        self.start_source()
        subprocess.run(["gst-inspect-1.0"], env=self.base_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        if not registry_update:
            # The programs do not agree on the registry's content: left to update it, each one
            # started after one of the other kind rescans the plugins and rewrites it.
            self.base_env["GST_REGISTRY_UPDATE"] = "no"

    def registry_stamp(self):
        try:
            st = os.stat(self.base_env["GST_REGISTRY_1_0"])
            return (st.st_mtime_ns, st.st_size)
        except OSError:
            return None

    def start_x(self):
        r, w = os.pipe()
        self.xvfb = self.started.start(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset"], self.base_env, os.path.join(self.root, "xvfb.log"), pass_fds=(w,))
        os.close(w)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.base_env["DISPLAY"] = ":" + number.decode().strip()
        log("X display", self.base_env["DISPLAY"])

    def start_pulse(self):
        pulse = os.path.join(self.root, "pulse")
        os.makedirs(pulse, mode=0o700)
        self.socket = os.path.join(pulse, "native")
        with open(os.path.join(pulse, "default.pa"), "w") as f:
            f.write("load-module module-null-sink sink_name=bench rate=44100 channels=2 "
                    "sink_properties=device.description=bench\n"
                    f"load-module module-native-protocol-unix auth-anonymous=1 "
                    f"socket={self.socket}\n"
                    "set-default-sink bench\n")
        env = dict(self.base_env, HOME=pulse, XDG_RUNTIME_DIR=pulse, XDG_CONFIG_HOME=pulse)
        self.pulse = self.started.start(
            ["pulseaudio", "-n", "-F", os.path.join(pulse, "default.pa"), "--daemonize=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
             "--log-target=stderr"], env, os.path.join(self.root, "pulse.log"))
        self.base_env["PULSE_SERVER"] = "unix:" + self.socket
        end = time.monotonic() + 20
        while time.monotonic() < end:
            r = subprocess.run(["pactl", "info"], env=self.base_env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            if r.returncode == 0 and b"Default Sink: bench" in r.stdout:
                log("sound server up, default sink bench")
                return
            if self.pulse.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("PulseAudio did not start; see " + self.root + "/pulse.log")

    def start_icecast(self):
        ice = os.path.join(self.root, "icecast")
        os.makedirs(os.path.join(ice, "log"))
        # Icecast drops root for "nobody": its folders must be writable by anyone.
        os.chmod(self.root, 0o755)
        os.chmod(ice, 0o777)
        os.chmod(os.path.join(ice, "log"), 0o777)
        self.ice_port = free_port()
        owner = ("<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                 if os.geteuid() == 0 else "")
        with open(os.path.join(ice, "icecast.xml"), "w") as f:
            f.write(f"""<icecast>
<limits><clients>50</clients><sources>4</sources><source-timeout>10</source-timeout>
<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
<authentication><source-password>{SOURCE_PASSWORD}</source-password>
<admin-user>admin</admin-user><admin-password>peers-admin</admin-password></authentication>
<hostname>127.0.0.1</hostname>
<listen-socket><port>{self.ice_port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
<fileserve>1</fileserve>
<paths><basedir>/usr/share/icecast2</basedir><logdir>{ice}/log</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
<security><chroot>0</chroot>{owner}</security>
</icecast>
""")
        self.icecast = self.started.start(["icecast2", "-c", os.path.join(ice, "icecast.xml")],
                                          self.base_env, os.path.join(self.root, "icecast.log"))
        self.stream_url = f"http://127.0.0.1:{self.ice_port}{MOUNT}"

    def listeners(self):
        """Listeners on the mount, from the server's status page."""
        try:
            with socket.create_connection(("127.0.0.1", self.ice_port), 5) as s:
                s.sendall(b"GET /status-json.xsl HTTP/1.0\r\n\r\n")
                page = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    page += chunk
            m = re.search(rb'"listeners":(\d+)', page)
            return int(m.group(1)) if m else -1
        except OSError:
            return -1

    def start_source(self):
        # A 440 Hz tone as 128 kbit/s MP3, at real time.
        self.source = self.started.start(
            ["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "wave=sine", "freq=440",
             "volume=0.3", "!", "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!",
             "lamemp3enc", "target=bitrate", "bitrate=128", "cbr=true", "!", "shout2send",
             "ip=127.0.0.1", f"port={self.ice_port}", f"mount={MOUNT}",
             f"password={SOURCE_PASSWORD}", "async=false"],
            self.base_env, os.path.join(self.root, "source.log"))
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                with socket.create_connection(("127.0.0.1", self.ice_port), 2) as s:
                    s.sendall(f"GET {MOUNT} HTTP/1.0\r\n\r\n".encode())
                    head = s.recv(64)
                    if b" 200" in head.split(b"\r\n")[0]:
                        log("Icecast mount up:", self.stream_url)
                        return
            except OSError:
                pass
            if self.source.poll() is not None or self.icecast.poll() is not None:
                break
            time.sleep(0.2)
        raise RuntimeError("the Icecast mount did not come up; see " + self.root)


# --- one run -------------------------------------------------------------------------------------

class Program:
    def __init__(self, name, kind, build=None):
        self.name = name
        self.kind = kind  # "tunora", "goodvibes", "rhythmbox"
        self.build = build

    def backend_args(self):
        # The release build at 138eb7a starts without the first-start flow by default and has no
        # --skip-first-start; later builds offer the flow unless told to skip it.
        out = subprocess.run([os.path.join(self.build, "tools/dev-backend/dev-backend"), "--help"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
        return ["--skip-first-start"] if b"--skip-first-start" in out else []


def station_fixtures(build, folder, stream_url):
    """The development backend's fixtures with the measured station's streams on the Icecast
    mount."""
    source = None
    cache = os.path.join(build, "CMakeCache.txt")
    with open(cache) as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                source = line.split("=", 1)[1].strip()
    fixtures = os.path.join(source, "tools/dev-backend/fixtures")
    shutil.copytree(fixtures, folder)
    path = os.path.join(folder, "catalogue/stations.jsonl")
    with open(path) as f:
        lines = f.readlines()
    changed = 0
    for i, line in enumerate(lines):
        if line.startswith('{"id":"%s",' % STATION):
            new = re.sub(r'"streams":\[.*?\]',
                         '"streams":[{"url":"%s","contentFormat":"audio/mpeg"}]' % stream_url,
                         line)
            if new != line:
                lines[i] = new
                changed += 1
    if changed != 1:
        raise RuntimeError("the station's streams were not found in " + path)
    with open(path, "w") as f:
        f.writelines(lines)
    return folder


def wait_quiet(pids, min_seconds, max_seconds, per_two_seconds=0.02):
    """Start-up has settled: at least min_seconds passed and two seconds went by using at most
    per_two_seconds CPU-s. Returns the seconds waited and whether it settled."""
    start = time.monotonic()
    time.sleep(min_seconds)
    while time.monotonic() - start < max_seconds:
        before = cpu_seconds(pids)
        time.sleep(2)
        if cpu_seconds(pids) - before <= per_two_seconds:
            return time.monotonic() - start, True
    return time.monotonic() - start, False


def run_one(shared, started, program, round_no, position, out_dir, args):
    row = {"round": round_no, "position": position, "program": program.name,
           "status": "ok", "note": ""}
    run_dir = tempfile.mkdtemp(prefix=f"r{round_no}-{program.name}-", dir=shared.root)
    os.chmod(run_dir, 0o755)
    home = os.path.join(run_dir, "home")
    runtime = os.path.join(run_dir, "runtime")
    for d in (home, runtime):
        os.makedirs(d, mode=0o700)
    env = dict(shared.base_env, HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"))
    logs = os.path.join(out_dir, "logs")
    os.makedirs(logs, exist_ok=True)
    tag = f"r{round_no}-{program.name}"
    mine = []  # what this run started, stopped at its end

    def start(argv, e, name, **kw):
        p = started.start(argv, e, os.path.join(logs, f"{tag}-{name}.log"), **kw)
        mine.append(p)
        return p

    try:
        bus_proc = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env, "bus",
                         stdout=subprocess.PIPE)
        address = bus_proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("no session bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        bus = Bus(address)

        measured = []  # processes counted for CPU and RSS
        widget = None
        if program.kind == "tunora":
            tunora_home = os.path.join(run_dir, "tunora-home")
            os.makedirs(tunora_home)
            env["TUNORA_HOME"] = tunora_home
            fixtures = station_fixtures(program.build, os.path.join(run_dir, "fixtures"),
                                        shared.stream_url)
            backend = start([os.path.join(program.build, "tools/dev-backend/dev-backend"),
                             "--port", "0", "--open", "--fixtures", fixtures]
                            + program.backend_args(), env, "backend", stdout=subprocess.PIPE)
            url = None
            end = time.monotonic() + 20
            while url is None and time.monotonic() < end:
                line = backend.stdout.readline().decode()
                if not line:
                    break
                m = re.search(r"http://\S+", line)
                if m:
                    url = m.group(0).rstrip("/")
            if not url:
                raise RuntimeError("the development backend did not start")
            threading.Thread(target=lambda: backend.stdout.read(), daemon=True).start()
            env["TUNORA_BACKEND_URL"] = url
            env["TUNORA_MESSAGING_APP_KEY"] = "dev-app-key"
            # The widget process, as the system starts it beside the application (scripts/run.sh).
            widget = start([os.path.join(program.build, "widget/tunora-widget")], env, "widget")
            argv = [os.path.join(program.build, "tunora_vantra")]
            uri = f"tunora://widget.tunora.de/{STATION}"
        elif program.kind == "goodvibes":
            argv = ["goodvibes"]
            uri = shared.stream_url
        else:
            argv = ["rhythmbox"]
            uri = shared.stream_url

        registry_before = shared.registry_stamp()
        row["load1_start"] = load1()
        t0 = time.monotonic()
        main = start(argv, env, "program")
        window = None
        while time.monotonic() - t0 < args.map_timeout:
            window = visible_window(env, main.pid)
            if window:
                break
            if main.poll() is not None:
                break
            time.sleep(0.02)
        if not window:
            row["status"] = "failed"
            row["note"] = "no window mapped" if main.poll() is None else \
                f"exited with {main.returncode} before its window mapped"
            return row
        row["start_to_map_s"] = round(time.monotonic() - t0, 3)

        measured = [main] + ([widget] if widget else [])
        pids = [p.pid for p in measured]
        settle_s, settled = wait_quiet(pids, args.settle_min, args.settle_max)
        row["settle_s"] = round(settle_s, 1)
        if not settled:
            row["note"] += "start-up did not fall quiet within %ds; " % args.settle_max
        row["rss_start_mb"] = round(rss_mb(pids), 1)
        row["rss_start_program_mb"] = round(rss_mb([main.pid], tree=False), 1)
        if widget:
            row["rss_start_widget_mb"] = round(rss_mb([widget.pid]), 1)
        screenshot(env, os.path.join(logs, f"{tag}-idle.png"))

        # Idle with the window shown.
        c0, c0p = cpu_seconds(pids), cpu_seconds([main.pid])
        time.sleep(args.idle)
        c1, c1p = cpu_seconds(pids), cpu_seconds([main.pid])
        row["idle_cpu_s_per_min"] = round((c1p - c0p) * 60 / args.idle, 3)
        row["idle_cpu_with_widget_s_per_min"] = round((c1 - c0) * 60 / args.idle, 3)
        if main.poll() is not None:
            raise RuntimeError(f"the program ended while idle ({main.returncode})")

        # The play command.
        name = bus.mpris_name_of(main.pid, 20)
        if not name:
            row["status"] = "failed"
            row["note"] += "no MPRIS name on the bus; "
            return row
        row["mpris_name"] = name
        monitor = shared.monitor
        if not monitor.silent_for(0.5):
            row["note"] += "sink not silent before the command; "
        row["load1_play"] = load1()
        at = time.monotonic()
        monitor.arm(at)
        try:
            bus.open_uri(name, uri)
        except GLib.Error as e:
            row["status"] = "failed"
            row["note"] += "OpenUri refused: " + e.message + "; "
            return row
        row["open_uri_return_s"] = round(time.monotonic() - at, 3)
        first = monitor.wait_first_loud(args.play_timeout)
        if first is None:
            row["status"] = "failed"
            row["note"] += "no sound within %ds of OpenUri; " % args.play_timeout
            screenshot(env, os.path.join(logs, f"{tag}-nosound.png"))
            return row
        row["play_to_sound_s"] = round(first - at, 3)

        # Playing with the window shown.
        c0, c0p = cpu_seconds(pids), cpu_seconds([main.pid])
        t_play = time.monotonic()
        gaps = 0
        while time.monotonic() - t_play < args.playing:
            time.sleep(1)
            if monitor.silent_for(2.0):
                gaps += 1
        c1, c1p = cpu_seconds(pids), cpu_seconds([main.pid])
        span = time.monotonic() - t_play
        row["play_cpu_s_per_min"] = round((c1p - c0p) * 60 / span, 3)
        row["play_cpu_with_widget_s_per_min"] = round((c1 - c0) * 60 / span, 3)
        row["rss_play_mb"] = round(rss_mb(pids), 1)
        row["rss_play_program_mb"] = round(rss_mb([main.pid], tree=False), 1)
        if widget:
            row["rss_play_widget_mb"] = round(rss_mb([widget.pid]), 1)
        screenshot(env, os.path.join(logs, f"{tag}-playing.png"))
        row["icecast_listeners"] = shared.listeners()
        if row["icecast_listeners"] != 1:
            row["status"] = "failed"
            row["note"] += f"{row['icecast_listeners']} listeners on the Icecast mount; "
        if gaps:
            row["status"] = "failed"
            row["note"] += f"sound stopped for 2 s or more at {gaps} checks while playing; "
        if main.poll() is not None:
            row["status"] = "failed"
            row["note"] += f"the program ended while playing ({main.returncode}); "
    except Exception as e:  # a broken run is reported, the round goes on
        row["status"] = "failed"
        row["note"] += f"harness: {e}; "
    finally:
        row["load1_end"] = load1()
        if "registry_before" in locals():
            row["gst_registry_rewritten"] = int(shared.registry_stamp() != registry_before)
        for p in reversed(mine):
            started.stop(p)
        # The sink falls silent before the next run starts.
        end = time.monotonic() + 10
        while time.monotonic() < end and not shared.monitor.silent_for(1.0):
            time.sleep(0.1)
        if not args.keep:
            shutil.rmtree(run_dir, ignore_errors=True)
    return row


# --- report ----------------------------------------------------------------------------------------

MEASURES = [
    ("idle_cpu_s_per_min", "idle CPU, window shown (CPU-s/min, 60 s)", 3),
    ("rss_start_mb", "RSS after start (MB; this program: program + widget)", 1),
    ("rss_play_mb", "RSS after 2 min playing (MB)", 1),
    ("play_cpu_s_per_min", "CPU playing, window shown (CPU-s/min, 2 min)", 3),
    ("play_to_sound_s", "play command (MPRIS OpenUri) to sound at the sink (s)", 3),
    ("start_to_map_s", "start to window mapped (s)", 3),
]

FIELDS = ["round", "position", "program", "status", "load1_start", "load1_play", "load1_end",
          "start_to_map_s", "settle_s", "rss_start_mb", "rss_start_program_mb",
          "rss_start_widget_mb", "idle_cpu_s_per_min", "idle_cpu_with_widget_s_per_min",
          "mpris_name", "open_uri_return_s", "play_to_sound_s", "play_cpu_s_per_min",
          "play_cpu_with_widget_s_per_min", "rss_play_mb", "rss_play_program_mb",
          "rss_play_widget_mb", "icecast_listeners", "gst_registry_rewritten", "note"]


def write_report(rows, names, out_dir, header):
    with open(os.path.join(out_dir, "runs.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=FIELDS, extrasaction="ignore")
        w.writeheader()
        for r in rows:
            w.writerow(r)
    lines = [header, "", "Medians over the runs that succeeded (runs used / runs made).", "",
             "| measure | " + " | ".join(names) + " |",
             "|---|" + "---|" * len(names)]
    for key, label, digits in MEASURES:
        cells = []
        for n in names:
            values = [r[key] for r in rows if r["program"] == n and r["status"] == "ok"
                      and r.get(key) is not None]
            cells.append(f"{statistics.median(values):.{digits}f}" if values else "n/a")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    cells = []
    for n in names:
        mine = [r for r in rows if r["program"] == n]
        ok = [r for r in mine if r["status"] == "ok"]
        cells.append(f"{len(ok)}/{len(mine)}")
    lines.append("| runs used / made | " + " | ".join(cells) + " |")
    cells = []
    for n in names:
        loads = [r["load1_start"] for r in rows if r["program"] == n and "load1_start" in r]
        cells.append(f"{min(loads):.1f}–{max(loads):.1f} (median {statistics.median(loads):.1f})"
                     if loads else "n/a")
    lines.append("| 1-min load at the runs' starts | " + " | ".join(cells) + " |")
    lines += ["", "Per run:", "", "| round | # | program | status | load start/play | map s | "
              "RSS start | idle CPU | OpenUri→sound s | CPU playing | RSS playing | note |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        def g(k):
            v = r.get(k)
            return "" if v is None else str(v)
        lines.append(f"| {g('round')} | {g('position')} | {g('program')} | {g('status')} | "
                     f"{g('load1_start')}/{g('load1_play')} | {g('start_to_map_s')} | "
                     f"{g('rss_start_mb')} | {g('idle_cpu_s_per_min')} | {g('play_to_sound_s')} | "
                     f"{g('play_cpu_s_per_min')} | {g('rss_play_mb')} | {g('note')} |")
    with open(os.path.join(out_dir, "table.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", action="append", default=[], metavar="NAME=DIR",
                    help="a release build folder of this program (repeatable), e.g. "
                         "before=/work/wt-peers-before/build/release")
    ap.add_argument("--peers", default="goodvibes,rhythmbox",
                    help="peers to run beside it (goodvibes, rhythmbox; empty for none)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--out", default="/work/peers-results")
    ap.add_argument("--idle", type=float, default=60.0, help="idle span, seconds")
    ap.add_argument("--playing", type=float, default=120.0, help="playing span, seconds")
    ap.add_argument("--settle-min", type=float, default=5.0)
    ap.add_argument("--settle-max", type=float, default=40.0)
    ap.add_argument("--map-timeout", type=float, default=30.0)
    ap.add_argument("--play-timeout", type=float, default=20.0)
    ap.add_argument("--keep", action="store_true", help="keep each run's folders")
    ap.add_argument("--registry-update", action="store_true",
                    help="let the programs rescan the shared GStreamer registry when they find it "
                         "stale (by default they use it as made before the first run)")
    args = ap.parse_args()

    programs = []
    for spec in args.build:
        name, _, folder = spec.partition("=")
        folder = os.path.abspath(folder)
        for f in ("tunora_vantra", "widget/tunora-widget", "tools/dev-backend/dev-backend"):
            if not os.access(os.path.join(folder, f), os.X_OK):
                sys.exit(f"{folder}/{f} is missing: build the release preset first")
        programs.append(Program(name, "tunora", folder))
    for peer in filter(None, args.peers.split(",")):
        if peer not in ("goodvibes", "rhythmbox"):
            sys.exit("unknown peer " + peer)
        if not shutil.which(peer):
            sys.exit(f"{peer} is not installed: run scripts/setup-peers.sh")
        programs.append(Program(peer, peer))
    if not programs:
        sys.exit("nothing to run")

    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tunora-peers-")
    started = Started()
    rows = []
    names = [p.name for p in programs]

    def finish(*_):
        started.stop_all()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        shared = Shared(root, started, args.registry_update)
        shared.monitor = Monitor(started, shared.base_env, "bench.monitor",
                                 os.path.join(root, "parec.log"))
        end = time.monotonic() + 10
        while not shared.monitor.alive() and time.monotonic() < end:
            time.sleep(0.1)
        if not shared.monitor.alive():
            raise RuntimeError("the sink's monitor gives no samples")
        header = (f"# Side by side ({datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC, "
                  f"{os.cpu_count()} CPUs): {', '.join(names)}")
        for rnd in range(1, args.rounds + 1):
            shift = (rnd - 1) % len(programs)
            order = programs[shift:] + programs[:shift]
            log(f"round {rnd}: " + ", ".join(p.name for p in order))
            for pos, program in enumerate(order, 1):
                log(f"  {program.name} (load {load1():.2f})")
                row = run_one(shared, started, program, rnd, pos, args.out, args)
                rows.append(row)
                log("   ", {k: v for k, v in row.items() if k in
                            ("status", "start_to_map_s", "rss_start_mb", "idle_cpu_s_per_min",
                             "play_to_sound_s", "play_cpu_s_per_min", "rss_play_mb", "note")})
                write_report(rows, names, args.out, header)
    finally:
        finish()
    log("written", os.path.join(args.out, "table.md"), os.path.join(args.out, "runs.csv"))


if __name__ == "__main__":
    main()
