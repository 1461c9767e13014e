// The helper program's window list and screenshots, served on the Shell's
// own session-bus connection (bus name org.gnome.Shell) at
// /local/quenlarch/Helper. Only the installed helper executable is served.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import {Callers, socketOf} from './callers.js';
import * as Pictures from './pictures.js';
import * as Windows from './windows.js';

// Raised whenever a method's arguments or replies change; the program
// refuses to work with an extension that speaks another protocol.
const PROTOCOL = 2;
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
      <arg type="h" direction="in" name="connection"/>
      <arg type="s" direction="out" name="listing"/>
    </method>
    <method name="DisplayPicture">
      <arg type="u" direction="in" name="protocol"/>
      <arg type="h" direction="in" name="connection"/>
      <arg type="i" direction="in" name="monitor"/>
      <arg type="b" direction="in" name="every_window"/>
      <arg type="au" direction="in" name="windows"/>
      <arg type="h" direction="in" name="pixels"/>
      <arg type="i" direction="out" name="width"/>
      <arg type="i" direction="out" name="height"/>
      <arg type="i" direction="out" name="stride"/>
      <arg type="u" direction="out" name="size"/>
      <arg type="s" direction="out" name="painted"/>
    </method>
    <method name="WindowPicture">
      <arg type="u" direction="in" name="protocol"/>
      <arg type="h" direction="in" name="connection"/>
      <arg type="u" direction="in" name="window"/>
      <arg type="h" direction="in" name="pixels"/>
      <arg type="i" direction="out" name="width"/>
      <arg type="i" direction="out" name="height"/>
      <arg type="i" direction="out" name="stride"/>
      <arg type="u" direction="out" name="size"/>
      <arg type="s" direction="out" name="painted"/>
    </method>
  </interface>
</node>`;

function fail(invocation, kind, message) {
    invocation.return_dbus_error(ERROR_PREFIX + kind, message);
}

function passedFd(invocation, index) {
    const list = invocation.get_message().get_unix_fd_list();
    if (!list || index < 0 || index >= list.get_length())
        throw new Error('a file descriptor the call names was not passed');
    return list.get(index);
}

// Runs `work` with the file descriptor the caller passed as handle `index`
// and closes it afterwards.
function withPassedFd(invocation, index, work) {
    const fd = passedFd(invocation, index);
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

    // Runs `work` for an admitted caller speaking our protocol, which passed
    // its bus connection's socket as handle `connection`, and answers with
    // its reply (signature `type`) or with the error it raised.
    _serve(invocation, protocol, connection, type, work, collect = false) {
        if (protocol !== PROTOCOL) {
            fail(invocation, 'Version', `the extension speaks protocol ${PROTOCOL}`);
            return;
        }
        let socket = null;
        try {
            socket = withPassedFd(invocation, connection, socketOf);
        } catch (e) {}
        this._callers.check(invocation, socket, refusal => {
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
        this._callers.greet(invocation, admitted => {
            invocation.return_value(new GLib.Variant('(ub)', [PROTOCOL, admitted]));
        });
    }

    ListWindowsAsync([protocol, connection], invocation) {
        this._serve(invocation, protocol, connection, '(s)', () => [JSON.stringify({
            windows: Windows.windowRecords(),
            monitors: Windows.monitorRecords(),
            primary: global.display.get_primary_monitor(),
        })]);
    }

    DisplayPictureAsync([protocol, connection, monitor, everyWindow, windows, handle], invocation) {
        this._serve(invocation, protocol, connection, '(iiius)', () => withPassedFd(invocation, handle,
            fd => Pictures.displayPicture(monitor, everyWindow ? null : new Set(windows), fd)), true);
    }

    WindowPictureAsync([protocol, connection, window, handle], invocation) {
        this._serve(invocation, protocol, connection, '(iiius)', () => withPassedFd(invocation, handle,
            fd => Pictures.windowPicture(window, fd)), true);
    }
}

export default class HelperExtension extends Extension {
    enable() {
        this._callers = new Callers(this.metadata['helper-path']);
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new Service(this._callers));
        this._object.export(Gio.DBus.session, OBJECT_PATH);
    }

    disable() {
        this._object.unexport();
        this._object = null;
        this._callers.destroy();
        this._callers = null;
    }
}
