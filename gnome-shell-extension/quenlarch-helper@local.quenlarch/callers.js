// Which bus clients may use the extension: only processes running the
// installed helper executable. A screenshot service open to every client of
// the session would undo the Shell's own protection of its screenshot API.
/* exported Callers */
const {Gio, GLib} = imports.gi;

// Tests run the program from a build tree. When the Shell itself was started
// with this variable naming a file, every executable path listed in that
// file (one per line) is admitted too. A session client cannot change the
// Shell's environment, so this opens nothing in a normal session.
const TEST_CALLERS_VARIABLE = 'QUENLARCH_HELPER_TEST_CALLERS';

var Callers = class Callers {
    constructor(installedPath) {
        this._installed = installedPath;
        this._testFile = GLib.getenv(TEST_CALLERS_VARIABLE);
    }

    // Calls `done(null)` when the sender of `invocation` may be served,
    // `done(reason)` otherwise.
    check(invocation, done) {
        const sender = invocation.get_sender();
        invocation.get_connection().call(
            'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null,
            (connection, result) => {
                let pid;
                try {
                    [pid] = connection.call_finish(result).deepUnpack();
                } catch (e) {
                    done('the caller\'s process is unknown');
                    return;
                }
                done(this._admits(this._executable(pid)) ? null
                    : `only ${this._installed} may use this extension`);
            });
    }

    _executable(pid) {
        try {
            return GLib.file_read_link(`/proc/${pid}/exe`);
        } catch (e) {
            return null;
        }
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
        try {
            const [, bytes] = GLib.file_get_contents(this._testFile);
            return new TextDecoder().decode(bytes).split('\n').filter(line => line.length > 0);
        } catch (e) {
            return [];
        }
    }
};
