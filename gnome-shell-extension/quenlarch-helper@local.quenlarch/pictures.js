// Pictures made inside the Shell. A display picture is painted from the
// background and the windows the program admits, each window's own buffer at
// its actor's place, bottom to top: a left-out window is never read, so none
// of its pixels can reach the picture, however it moves or resizes. The Shell's
// own chrome (top bar, notifications, the overview's window clones) is not
// painted: it names applications, among them left-out ones.
/* exported displayPicture, windowPicture */
const {Gio, GLib} = imports.gi;
const Cairo = imports.cairo;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const Windows = Me.imports.windows;

// gdk_pixbuf_get_from_surface is the one way from a cairo surface to bytes
// that GJS offers; the Shell links GDK 3 already, and the function needs no
// display.
imports.gi.versions.Gdk = '3.0';
const Gdk = imports.gi.Gdk;

function backgroundColour() {
    const settings = new Gio.Settings({schema_id: 'org.gnome.desktop.background'});
    const text = settings.get_string('primary-color');
    const match = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text);
    if (!match)
        return [0, 0, 0];
    return match.slice(1, 4).map(hex => parseInt(hex, 16) / 255);
}

function intersects(a, b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// Writes the surface's pixels (RGB, 3 bytes each, rows `stride` bytes
// apart) into `fd` (left open), which must be a regular file (a memfd): a
// pipe nobody reads would stall the compositor. Returns [width, height,
// stride, bytes].
function writePixels(surface, width, height, fd) {
    if (!GLib.file_test(`/proc/self/fd/${fd}`, GLib.FileTest.IS_REGULAR))
        throw new Error('the picture needs a memory file');
    const pixbuf = Gdk.pixbuf_get_from_surface(surface, 0, 0, width, height);
    if (!pixbuf || pixbuf.get_n_channels() !== 3)
        throw new Error('the picture could not be read');
    const bytes = pixbuf.read_pixel_bytes();
    const size = bytes.get_size();
    const out = new Gio.UnixOutputStream({fd, close_fd: false});
    try {
        let offset = 0;
        while (offset < size) {
            const part = offset === 0 ? bytes : bytes.new_from_bytes(offset, size - offset);
            const written = out.write_bytes(part, null);
            if (written <= 0)
                throw new Error('the picture could not be written');
            offset += written;
        }
    } finally {
        out.close(null);
    }
    return [width, height, pixbuf.get_rowstride(), size];
}

// Monitor `index` with the shown windows whose ids `admitted` holds (every
// shown window when `admitted` is null). Returns the pixel facts and the ids
// of the windows painted, bottom to top.
function displayPicture(index, admitted, fd) {
    const monitors = Windows.monitorRecords();
    if (index < 0 || index >= monitors.length)
        throw new Error(`there is no monitor ${index}`);
    const [mx, my, width, height] = monitors[index];
    const surface = new Cairo.ImageSurface(Cairo.Format.RGB24, width, height);
    const cr = new Cairo.Context(surface);
    const painted = [];
    try {
        cr.setSourceRGB(...backgroundColour());
        cr.paint();
        for (const entry of Windows.stacked()) {
            const {window, actor} = entry;
            if (admitted && !admitted.has(window.get_stable_sequence()))
                continue;
            if (!Windows.isShown(entry))
                continue;
            const [x, y] = actor.get_transformed_position();
            const [w, h] = actor.get_transformed_size();
            if (w <= 0 || h <= 0 || !intersects([x, y, w, h], [mx, my, width, height]))
                continue;
            const image = actor.get_image(null);
            if (!image)
                continue;  // no buffer yet: nothing of it is on the screen either
            // The buffer may be smaller than the actor (a scale-2 monitor).
            cr.save();
            cr.translate(x - mx, y - my);
            cr.scale(w / image.getWidth(), h / image.getHeight());
            cr.setSourceSurface(image, 0, 0);
            cr.paint();
            cr.restore();
            painted.push(window.get_stable_sequence());
        }
    } finally {
        cr.$dispose();
    }
    return [...writePixels(surface, width, height, fd), painted];
}

// The window's own picture, covered parts included, cut to its frame (the
// client-side shadow left out).
function windowPicture(id, fd) {
    const entry = Windows.stacked().find(e => e.window.get_stable_sequence() === id);
    const image = entry ? entry.actor.get_image(null) : null;
    if (!image)
        throw new Error(`window ${id} has no picture`);
    const frame = entry.window.get_frame_rect();
    const buffer = entry.window.get_buffer_rect();
    const factor = buffer.width > 0 ? image.getWidth() / buffer.width : 1;
    const width = Math.max(1, Math.round(frame.width * factor));
    const height = Math.max(1, Math.round(frame.height * factor));
    const surface = new Cairo.ImageSurface(Cairo.Format.RGB24, width, height);
    const cr = new Cairo.Context(surface);
    try {
        cr.setSourceSurface(image, -(frame.x - buffer.x) * factor, -(frame.y - buffer.y) * factor);
        cr.paint();
    } finally {
        cr.$dispose();
    }
    return writePixels(surface, width, height, fd);
}
