"""One run of the real program on a virtual X display, driven as a person drives it.

A Session starts Xvfb (1280x1024) with the openbox window manager, a home, configuration,
data and runtime folder of its own, and a program folder holding a copy of the program file
(the program keeps catalog.dbf beside its own file and works in the folder it is started
from, so the copy's folder holds the table, catalog.htm and nothing of the user's). It sends
real key and mouse events through the X server (xdotool), finds windows by their titles,
and reads back what the program wrote: the table through dbftool, the settings file, the page.

Nothing here waits a fixed time for something to have happened: every wait polls for a
condition (a window shown, a file's content) and the upper bound only decides failure.

Environment: WARELOOM_PROGRAM and WARELOOM_DBFTOOL name the two programs (CTest sets them).
"""
import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

PROGRAM = os.environ.get('WARELOOM_PROGRAM', '')
DBFTOOL = os.environ.get('WARELOOM_DBFTOOL', '')
TOOLS = ('Xvfb', 'openbox', 'xdotool', 'xwininfo', 'xprop')

# Generous bounds; a machine that is slow or busy only makes a passing run take longer.
WAIT = 60.0
POLL = 0.05

SCREEN = (1280, 1024)

# The windows' captions, exactly as their titles.
MAIN = 'Wareloom'
SETUP = 'Wareloom Setup'
PRODUCTS = 'Product Database'
ABOUT = 'About Wareloom'
CAPTIONS = (MAIN, SETUP, 'Color Picker', PRODUCTS, 'Help on Database Creation', ABOUT)


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None] + [
        name for name, path in (('WARELOOM_PROGRAM', PROGRAM), ('WARELOOM_DBFTOOL', DBFTOOL))
        if not path or not os.access(path, os.X_OK)]


def end_with_parent():
    """In a child before exec: SIGTERM when the process that started it ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Timeout(AssertionError):
    pass


def wait_until(condition, what, timeout=WAIT, hooks=()):
    """Polls condition() until it answers something true and returns that answer; each hook
    runs before every poll (and may raise to end the wait with a failure of its own)."""
    deadline = time.monotonic() + timeout
    while True:
        for hook in hooks:
            hook()
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise Timeout('waited %.0f s for %s' % (timeout, what))
        time.sleep(POLL)


class Session:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='wareloom-x11-')
        self.home = os.path.join(self.root, 'home')
        self.config = os.path.join(self.home, '.config')
        self.folder = os.path.join(self.root, 'program')
        runtime = os.path.join(self.root, 'runtime')
        for d in (self.config, os.path.join(self.home, '.local', 'share'),
                  os.path.join(self.home, '.cache'), self.folder):
            os.makedirs(d)
        os.mkdir(runtime, 0o700)
        self.table = os.path.join(self.folder, 'catalog.dbf')
        self.page = os.path.join(self.folder, 'catalog.htm')
        self.settings_file = os.path.join(self.config, 'WareloomStandard.ini')
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(('QT_', 'XDG_', 'DISPLAY', 'DBUS_', 'WAYLAND'))}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_DATA_HOME=os.path.join(self.home, '.local', 'share'),
                        XDG_CACHE_HOME=os.path.join(self.home, '.cache'),
                        XDG_RUNTIME_DIR=runtime, LC_ALL='C.UTF-8')
        self.children = []
        self.program = None
        self.holders = []
        # Checks run at every poll of every wait (see watch()).
        self.hooks = []

    # ---- the X server, the window manager and the program ----

    def start_display(self):
        # The server picks a free display and writes its number on a pipe once it takes
        # clients. -noreset: by default a server starts over when its last client leaves,
        # and refuses the clients that come meanwhile (the window manager, right after a
        # probe of the display).
        read_end, write_end = os.pipe()
        server = self.spawn(['Xvfb', '-displayfd', str(write_end), '-screen', '0',
                             '%dx%dx24' % SCREEN, '-nolisten', 'tcp', '-noreset'], 'xvfb.log',
                            pass_fds=(write_end,))
        self.children.append(server)
        os.close(write_end)
        text = b''
        deadline = time.monotonic() + WAIT
        while not text.endswith(b'\n'):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b''
            if not chunk:
                raise AssertionError('Xvfb did not start: %s' % self.log('xvfb.log'))
            text += chunk
        os.close(read_end)
        self.env['DISPLAY'] = ':' + text.decode().strip()
        wm = self.spawn(['openbox', '--sm-disable'], 'openbox.log', env=self.env)
        self.children.append(wm)

        def managed():
            if wm.poll() is not None:
                raise AssertionError('openbox ended (%d) on %s: %s' % (
                    wm.returncode, self.env['DISPLAY'], self.log('openbox.log')))
            return 'window id' in self.run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK',
                                           check=False)
        self.wait_until(managed, 'openbox to manage the screen')

    def start_program(self):
        copy = os.path.join(self.folder, 'wareloom')
        try:
            os.link(PROGRAM, copy)
        except OSError:
            shutil.copy2(PROGRAM, copy)
        env = dict(self.env, QT_QPA_PLATFORM='xcb', DBUS_SESSION_BUS_ADDRESS='disabled:')
        # libxkbcommon-x11 reads names out of the server's keymap with a bounded strndup;
        # strict string checks would report the library.
        env['ASAN_OPTIONS'] = os.environ.get('ASAN_OPTIONS', '') + ':strict_string_checks=0'
        self.program = self.spawn([copy], 'program.log', cwd=self.folder, env=env)
        self.main = self.window(MAIN)

    def spawn(self, args, log_name, **options):
        """Starts a child process whose output goes to log_name in the session's folder. The
        child is ended with the test when the test itself is killed (a timeout of CTest)."""
        with open(os.path.join(self.root, log_name), 'wb') as log:
            return subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=end_with_parent, **options)

    def stop(self):
        for holder in self.holders:
            self.release(holder)
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=WAIT)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def log(self, name):
        try:
            with open(os.path.join(self.root, name), 'rb') as f:
                return f.read().decode('utf-8', 'replace')
        except OSError:
            return ''

    def sanitizer_report(self):
        """What the sanitizers (address, leak, undefined behaviour) said about the program."""
        text = self.log('program.log')
        found = re.search(r'(ERROR: (Address|Leak)Sanitizer|runtime error:)', text)
        return text[found.start():] if found else ''

    def wait_exit(self):
        try:
            return self.program.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Timeout('waited %.0f s for the program to end' % WAIT)

    def watch(self, hook):
        """Runs hook() at every poll of every wait from now on."""
        self.hooks.append(hook)

    def wait_until(self, condition, what, timeout=WAIT):
        return wait_until(condition, what, timeout, self.hooks)

    # ---- X ----

    def run(self, *args, check=True):
        r = subprocess.run(args, env=self.env, capture_output=True, timeout=WAIT)
        if check and r.returncode != 0:
            raise AssertionError('%s failed (%d): %s' % (' '.join(args), r.returncode,
                                                           r.stderr.decode('utf-8', 'replace')))
        return r.stdout.decode('utf-8', 'replace')

    def xdotool(self, *args):
        return self.run('xdotool', *args)

    def shown(self, title):
        """Ids of the mapped windows titled exactly `title`."""
        out = self.run('xdotool', 'search', '--onlyvisible', '--name',
                       '^%s$' % re.escape(title), check=False)
        return [int(w) for w in out.split()]

    def shown_windows(self):
        """{id: title} of every mapped window of the program."""
        out = self.run('xdotool', 'search', '--onlyvisible', '--pid', str(self.program.pid),
                       check=False)
        windows = {}
        for w in out.split():
            windows[int(w)] = self.run('xdotool', 'getwindowname', w, check=False).strip()
        return windows

    def window(self, title):
        """Waits until a window titled `title` is shown and returns its id."""
        return self.wait_until(lambda: next(iter(self.shown(title)), None), 'window "%s"' % title)

    def gone(self, title):
        self.wait_until(lambda: not self.shown(title), 'window "%s" to close' % title)

    def active(self):
        out = self.run('xdotool', 'getactivewindow', check=False).strip()
        return int(out) if out else None

    def activate(self, window):
        """Makes `window` the one that takes the keys, and waits until it is."""
        def now_active():
            if self.active() == window:
                return True
            self.run('xdotool', 'windowactivate', str(window), check=False)
            return False
        self.wait_until(now_active, 'window %d to become active' % window)

    def wait_active(self, title):
        """Waits until a window titled `title` is shown and takes the keys; returns its id."""
        window = self.window(title)
        self.activate(window)
        return window

    def key(self, *keys):
        self.xdotool('key', '--delay', '40', *keys)

    def type(self, text):
        self.xdotool('type', '--delay', '40', text)

    def click(self, window, x, y):
        """A left click at (x, y) inside `window`'s client area."""
        self.xdotool('mousemove', '--window', str(window), '--sync', str(x), str(y))
        self.xdotool('click', '1')

    def menu(self, menu_key, command_key):
        """A command of the main window's menu by its underlined letters (alt+b, b)."""
        self.activate(self.main)
        self.key('alt+' + menu_key, command_key)

    def geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        info = self.run('xwininfo', '-id', str(window))
        value = lambda label: int(re.search(label + r':\s+(-?\d+)', info).group(1))
        return (value('Absolute upper-left X'), value('Absolute upper-left Y'), value('Width'),
                value('Height'))

    def frame(self, window):
        """(x, y, width, height) of the window with the frame the window manager put round it."""
        def extents():
            out = self.run('xprop', '-id', str(window), '_NET_FRAME_EXTENTS', check=False)
            found = re.search(r'=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)', out)
            return tuple(int(v) for v in found.groups()) if found else None
        left, right, top, bottom = self.wait_until(extents, 'the frame of window %d' % window)
        x, y, w, h = self.geometry(window)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def work_area(self):
        out = self.run('xprop', '-root', '_NET_WORKAREA')
        return tuple(int(v) for v in re.findall(r'\d+', out.split('=', 1)[1])[:4])

    # ---- files ----

    def create_table(self, *fields, records=()):
        """catalog.dbf as Create New Database makes it (dBASE III, character fields)."""
        self.run(DBFTOOL, 'create', self.table, '--kind', 'dbase3', *fields)
        if records:
            lines = ''.join(json.dumps(r) + '\n' for r in records)
            r = subprocess.run([DBFTOOL, 'append', self.table], input=lines.encode(),
                               capture_output=True, timeout=WAIT)
            if r.returncode != 0:
                raise AssertionError('dbftool append: %s' % r.stderr.decode('utf-8', 'replace'))

    def records(self):
        """The table's records as dbftool reads them (deleted ones left out), without _recno."""
        out = self.run(DBFTOOL, 'dump', self.table)
        rows = [json.loads(line) for line in out.splitlines()]
        return [{k: v for k, v in row.items() if not k.startswith('_')} for row in rows]

    def table_bytes(self):
        with open(self.table, 'rb') as f:
            return f.read()

    def write_settings(self, sections):
        """WareloomStandard.ini before the program starts: {section: {key: value}}."""
        with open(self.settings_file, 'w', encoding='utf-8') as f:
            for section, values in sections.items():
                f.write('[%s]\n' % section.replace(' ', '%20'))
                for key, value in values.items():
                    f.write('%s=%s\n' % (key.replace(' ', '%20'), value))
                f.write('\n')

    def settings(self):
        """{(section, key): value} of WareloomStandard.ini, the names decoded (%20 a blank)."""
        unescape = lambda name: re.sub(r'%([0-9A-Fa-f]{2})', lambda m: chr(int(m.group(1), 16)),
                                       name)
        values, section = {}, ''
        try:
            with open(self.settings_file, encoding='utf-8') as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return values
        for line in lines:
            if line.startswith('[') and line.endswith(']'):
                section = unescape(line[1:-1])
            elif '=' in line:
                key, value = line.split('=', 1)
                values[(section, unescape(key))] = value
        return values

    # ---- a second program that holds a lock ----

    def hold_lock(self, *what):
        """Starts `dbftool lock catalog.dbf <what>` and waits until it holds the lock."""
        name = 'lock%d.log' % len(self.holders)
        holder = self.spawn([DBFTOOL, 'lock', self.table, *what, '--hold', '3600'], name)
        self.holders.append(holder)
        self.wait_until(lambda: self.log(name).strip() == 'locked' or holder.poll() is not None,
                        'dbftool to take the lock')
        if holder.poll() is not None:
            raise AssertionError('dbftool lock: %s' % self.log(name))
        return holder

    def release(self, holder):
        """Ends the lock holder; the system drops its locks with the process."""
        if holder.poll() is None:
            holder.send_signal(signal.SIGTERM)
            holder.wait()
