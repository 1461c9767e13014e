// Which bus connections may use the extension: only one whose process runs
// the installed helper executable. A screenshot service open to every
// client of the session would undo the Shell's own protection of its
// screenshot API.
//
// The bus names the process that opened a connection, not the one sending
// on it: a process may connect, fork, and exec the installed program while
// its child keeps the socket. So the program passes its connection's socket
// with every call, and a connection is served only while the process the
// bus names for it runs the installed program, is the same process as when
// the connection was first admitted (its start time), holds that socket,
// and, when first admitted, was the only process holding it. A connection
// that fails once is refused for good.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

// Tests run the program from a build tree. When the Shell itself was started
// with this variable naming a file, every executable path listed in that
// file (one per line) is admitted too. A session client cannot change the
// Shell's environment, so this opens nothing in a normal session.
const TEST_CALLERS_VARIABLE = 'QUENLARCH_HELPER_TEST_CALLERS';

function readLink(path) {
    try {
        return GLib.file_read_link(path);
    } catch (e) {
        return null;
    }
}

function readText(path) {
    try {
        const [, bytes] = GLib.file_get_contents(path);
        return new TextDecoder().decode(bytes);
    } catch (e) {
        return null;
    }
}

// The names in a directory and, for symbolic links, where they point.
function entries(path) {
    const found = [];
    let listing;
    try {
        listing = Gio.File.new_for_path(path).enumerate_children(
            'standard::name,standard::symlink-target', Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS,
            null);
    } catch (e) {
        return found;
    }
    try {
        for (let info = listing.next_file(null); info !== null; info = listing.next_file(null))
            found.push({name: info.get_name(), target: info.get_symlink_target()});
    } catch (e) {
        // The process ended while it was read.
    }
    listing.close(null);
    return found;
}

// The open file a passed descriptor stands for, e.g. "socket:[1234]".
export function socketOf(fd) {
    const target = readLink(`/proc/self/fd/${fd}`);
    return target && /^socket:\[\d+\]$/.test(target) ? target : null;
}

// The process's start time in clock ticks since boot (field 22 of its stat
// line): a pid used again by a later process has another.
function startTime(pid) {
    const stat = readText(`/proc/${pid}/stat`);
    if (!stat)
        return null;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return fields.length > 19 ? fields[19] : null;
}

function holds(pid, socket) {
    return entries(`/proc/${pid}/fd`).some(fd => fd.target === socket);
}

// Every process (but the Shell, which holds a copy while it checks) that
// has `socket` open, as far as this user may look.
function holders(socket) {
    const self = readLink('/proc/self');
    return entries('/proc')
        .map(entry => entry.name)
        .filter(name => /^\d+$/.test(name) && name !== self)
        .filter(pid => holds(pid, socket))
        .map(pid => Number(pid));
}

// The pid a pidfd refers to, from its fdinfo.
function pidOfPidfd(fd) {
    const info = readText(`/proc/self/fdinfo/${fd}`);
    const match = info && /^Pid:\s*(-?\d+)$/m.exec(info);
    return match ? Number(match[1]) : 0;
}

export class Callers {
    constructor(installedPath) {
        this._installed = installedPath;
        this._testFile = GLib.getenv(TEST_CALLERS_VARIABLE);
        // unique name -> {pid, start, executable, socket} or {refusal}
        this._connections = new Map();
        this._watch = Gio.DBus.session.signal_subscribe('org.freedesktop.DBus',
            'org.freedesktop.DBus', 'NameOwnerChanged', '/org/freedesktop/DBus', null,
            Gio.DBusSignalFlags.NONE, (connection, sender, path, iface, signal, parameters) => {
                const [name, , owner] = parameters.deepUnpack();
                if (owner === '')
                    this._connections.delete(name);
            });
    }

    destroy() {
        Gio.DBus.session.signal_unsubscribe(this._watch);
        this._connections.clear();
    }

    // Whether the sender's process runs an admitted executable, as Hello
    // reports it: the calls themselves check more.
    greet(invocation, done) {
        this._process(invocation, pid => {
            done(pid > 0 && this._admits(readLink(`/proc/${pid}/exe`)));
        });
    }

    // Calls `done(null)` when the sender of `invocation`, which passed the
    // socket `socket` (see socketOf) as its own, may be served, and
    // `done(reason)` otherwise.
    check(invocation, socket, done) {
        const name = invocation.get_sender();
        const known = this._connections.get(name);
        const refuse = reason => {
            this._connections.set(name, {refusal: reason});
            done(reason);
        };
        if (known && known.refusal) {
            done(known.refusal);
            return;
        }
        if (!socket) {
            refuse('the call did not pass the caller\'s bus connection');
            return;
        }
        if (known) {
            if (socket !== known.socket || startTime(known.pid) !== known.start ||
                readLink(`/proc/${known.pid}/exe`) !== known.executable ||
                !holds(known.pid, socket))
                refuse('the connection is no longer used by the program it was opened by');
            else
                done(null);
            return;
        }
        this._process(invocation, pid => {
            if (this._connections.has(name)) {
                this.check(invocation, socket, done);
                return;
            }
            const executable = pid > 0 ? readLink(`/proc/${pid}/exe`) : null;
            if (!this._admits(executable)) {
                refuse(`only ${this._installed} may use this extension`);
                return;
            }
            const start = startTime(pid);
            const others = holders(socket).filter(holder => holder !== pid);
            if (!start || others.length > 0 || !holds(pid, socket)) {
                refuse('the connection is shared with another process');
                return;
            }
            this._connections.set(name, {pid, start, executable, socket});
            done(null);
        });
    }

    // The pid of the sender's process (0 when unknown): from the bus's
    // process fd where it offers one (which no later process can take
    // over), else from its process id.
    _process(invocation, done) {
        invocation.get_connection().call_with_unix_fd_list(
            'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionCredentials', new GLib.Variant('(s)', [invocation.get_sender()]),
            new GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, 1000, null, null,
            (connection, result) => {
                let pid = 0;
                try {
                    const [reply, fds] = connection.call_with_unix_fd_list_finish(result);
                    const [credentials] = reply.deepUnpack();
                    if (credentials.ProcessID)
                        pid = credentials.ProcessID.deepUnpack();
                    const passed = fds ? fds.steal_fds() : [];
                    const index = credentials.ProcessFD ? credentials.ProcessFD.deepUnpack() : -1;
                    if (index >= 0 && index < passed.length && pidOfPidfd(passed[index]) !== pid)
                        pid = 0;
                    passed.forEach(fd => GLib.close(fd));
                } catch (e) {
                    pid = 0;
                }
                done(pid);
            });
    }

    _admits(path) {
        if (!path)
            return false;
        if (path === this._installed)
            return true;
        return this._testCallers().includes(path);
    }

    // Read afresh on every call, so a test can admit its build before it
    // starts the program.
    _testCallers() {
        if (!this._testFile)
            return [];
        const text = readText(this._testFile);
        return text ? text.split('\n').filter(line => line.length > 0) : [];
    }
}
