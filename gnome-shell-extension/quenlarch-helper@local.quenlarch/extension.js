// The helper program's window list and screenshots, served on the Shell's
// own session-bus connection (bus name org.gnome.Shell) at
// /local/quenlarch/Helper. Only the installed helper executable is served.
/* exported init */
const {Gio, GLib} = imports.gi;
const System = imports.system;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {Callers} = Me.imports.callers;
const Pictures = Me.imports.pictures;
const Windows = Me.imports.windows;

// Raised whenever a method's arguments or replies change; the program
// refuses to work with an extension that speaks another protocol.
const PROTOCOL = 1;
const OBJECT_PATH = '/local/quenlarch/Helper';
const ERROR_PREFIX = 'local.quenlarch.Helper.Error.';

const INTERFACE = `<node>
  <interface name="local.quenlarch.Helper">
    <method name="Hello">
      <arg type="u" direction="out" name="protocol"/>
      <arg type="b" direction="out" name="admitted"/>
    </method>
    <method name="ListWindows">
      <arg type="u" direction="in" name="protocol"/>
      <arg type="a${Windows.RECORD_SIGNATURE}" direction="out" name="windows"/>
      <arg type="a(iiiid)" direction="out" name="monitors"/>
      <arg type="i" direction="out" name="primary"/>
    </method>
    <method name="DisplayPicture">
      <arg type="u" direction="in" name="protocol"/>
      <arg type="i" direction="in" name="monitor"/>
      <arg type="b" direction="in" name="every_window"/>
      <arg type="au" direction="in" name="windows"/>
      <arg type="h" direction="in" name="pixels"/>
      <arg type="i" direction="out" name="width"/>
      <arg type="i" direction="out" name="height"/>
      <arg type="i" direction="out" name="stride"/>
      <arg type="u" direction="out" name="size"/>
      <arg type="au" direction="out" name="painted"/>
    </method>
    <method name="WindowPicture">
      <arg type="u" direction="in" name="protocol"/>
      <arg type="u" direction="in" name="window"/>
      <arg type="h" direction="in" name="pixels"/>
      <arg type="i" direction="out" name="width"/>
      <arg type="i" direction="out" name="height"/>
      <arg type="i" direction="out" name="stride"/>
      <arg type="u" direction="out" name="size"/>
    </method>
  </interface>
</node>`;

function fail(invocation, kind, message) {
    invocation.return_dbus_error(ERROR_PREFIX + kind, message);
}

// Runs `work` with the file descriptor the caller passed as handle `index`
// and closes it afterwards.
function withPassedFd(invocation, index, work) {
    const list = invocation.get_message().get_unix_fd_list();
    if (!list || index < 0 || index >= list.get_length())
        throw new Error('no memory file was passed');
    const fd = list.get(index);
    try {
        return work(fd);
    } finally {
        GLib.close(fd);
    }
}

class Service {
    constructor(callers) {
        this._callers = callers;
    }

    // Runs `work` for an admitted caller speaking our protocol, and answers
    // with its reply (signature `type`) or with the error it raised.
    _serve(invocation, protocol, type, work, collect = false) {
        if (protocol !== PROTOCOL) {
            fail(invocation, 'Version', `the extension speaks protocol ${PROTOCOL}`);
            return;
        }
        this._callers.check(invocation, refusal => {
            if (refusal) {
                fail(invocation, 'Refused', refusal);
                return;
            }
            let reply;
            try {
                reply = work();
            } catch (e) {
                fail(invocation, 'Failed', e.message);
                return;
            } finally {
                // A picture leaves megabytes in cairo surfaces and a pixbuf
                // that only the garbage collector frees, and it does not
                // count them: left to itself it collects seldom and long
                // (the Shell grew by 300 MB and stalled for over a second),
                // while one collection per picture keeps it flat.
                if (collect)
                    System.gc();
            }
            invocation.return_value(new GLib.Variant(type, reply));
        });
    }

    HelloAsync(params, invocation) {
        this._callers.check(invocation, refusal => {
            invocation.return_value(new GLib.Variant('(ub)', [PROTOCOL, refusal === null]));
        });
    }

    ListWindowsAsync([protocol], invocation) {
        this._serve(invocation, protocol, `(a${Windows.RECORD_SIGNATURE}a(iiiid)i)`, () => [
            Windows.windowRecords(),
            Windows.monitorRecords(),
            global.display.get_primary_monitor(),
        ]);
    }

    DisplayPictureAsync([protocol, monitor, everyWindow, windows, handle], invocation) {
        this._serve(invocation, protocol, '(iiiuau)', () => withPassedFd(invocation, handle,
            fd => Pictures.displayPicture(monitor, everyWindow ? null : new Set(windows), fd)), true);
    }

    WindowPictureAsync([protocol, window, handle], invocation) {
        this._serve(invocation, protocol, '(iiiu)', () => withPassedFd(invocation, handle,
            fd => Pictures.windowPicture(window, fd)), true);
    }
}

class Extension {
    enable() {
        const callers = new Callers(Me.metadata['helper-path']);
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new Service(callers));
        this._object.export(Gio.DBus.session, OBJECT_PATH);
    }

    disable() {
        this._object.unexport();
        this._object = null;
    }
}

function init() {
    return new Extension();
}
