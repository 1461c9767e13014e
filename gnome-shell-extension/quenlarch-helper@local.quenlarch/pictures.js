// Pictures made inside the Shell. A display picture is painted from the
// background and the windows the program admits, each window's own buffer at
// its actor's place, bottom to top: a left-out window is never read, so none
// of its pixels can reach the picture, however it moves or resizes. The Shell's
// own chrome (top bar, notifications, the overview's window clones) is not
// painted: it names applications, among them left-out ones. The background
// is the wallpaper as the settings place it, over their colour.
//
// Every picture comes back with the window records as they were when it was
// painted, read in the same turn of the Shell's main loop as the buffers: a
// window that changed its app id, its process or its parent since the
// program's listing is seen by the program as it was painted, and the
// program judges the picture again by them.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GdkPixbuf from 'gi://GdkPixbuf';
import Cairo from 'cairo';
import * as Windows from './windows.js';

// gdk_pixbuf_get_from_surface is the one way from a cairo surface to bytes
// that GJS offers, and it needs no display. GNOME Shell 48 loads GDK 4
// itself (asking for 3 then fails the whole extension); Shell 43 and 44 use
// GDK 3, which generate.sh writes for them.
import Gdk from 'gi://Gdk?version=4.0';

const backgroundSettings = new Gio.Settings({schema_id: 'org.gnome.desktop.background'});
const interfaceSettings = new Gio.Settings({schema_id: 'org.gnome.desktop.interface'});

function backgroundColour() {
    const text = backgroundSettings.get_string('primary-color');
    const match = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text);
    if (!match)
        return [0, 0, 0];
    return match.slice(1, 4).map(hex => parseInt(hex, 16) / 255);
}

// The wallpaper picture as the background settings place it on a monitor
// of this size. Decoding runs on a worker thread (a large picture would
// stall the compositor), started by the first picture after a change of
// the settings; until it is done pictures show the background colour. The
// placed picture is kept while the settings and the size stay the same.
let wallpaperCache = {key: null, pixbuf: null, surface: null, width: 0, height: 0};

function wallpaperSettings() {
    const options = backgroundSettings.get_string('picture-options');
    const dark = interfaceSettings.get_string('color-scheme') === 'prefer-dark';
    const uri = backgroundSettings.get_string(dark ? 'picture-uri-dark' : 'picture-uri');
    return {options, uri};
}

function wallpaper(width, height) {
    const {options, uri} = wallpaperSettings();
    if (options === 'none' || !uri || uri.endsWith('.xml'))
        return null;
    const key = `${options}|${uri}`;
    const cache = wallpaperCache;
    if (cache.key !== key) {
        wallpaperCache = {key, pixbuf: null, surface: null, width: 0, height: 0};
        Gio.File.new_for_uri(uri).read_async(GLib.PRIORITY_LOW, null, (file, result) => {
            try {
                const stream = file.read_finish(result);
                GdkPixbuf.Pixbuf.new_from_stream_async(stream, null, (_, loaded) => {
                    try {
                        const pixbuf = GdkPixbuf.Pixbuf.new_from_stream_finish(loaded);
                        if (wallpaperCache.key === key)
                            wallpaperCache.pixbuf = pixbuf;
                    } catch (e) {}
                    stream.close(null);
                });
            } catch (e) {}
        });
        return null;
    }
    if (!cache.pixbuf)
        return null;
    if (cache.surface && cache.width === width && cache.height === height)
        return cache.surface;
    const pw = cache.pixbuf.get_width(), ph = cache.pixbuf.get_height();
    let sx = width / pw, sy = height / ph;
    if (options === 'zoom' || options === 'spanned')
        sx = sy = Math.max(sx, sy);
    else if (options === 'scaled')
        sx = sy = Math.min(sx, sy);
    else if (options === 'centered' || options === 'wallpaper')
        sx = sy = 1;
    const surface = new Cairo.ImageSurface(Cairo.Format.ARGB32, width, height);
    const cr = new Cairo.Context(surface);
    try {
        cr.translate((width - pw * sx) / 2, (height - ph * sy) / 2);
        cr.scale(sx, sy);
        Gdk.cairo_set_source_pixbuf(cr, cache.pixbuf, 0, 0);
        cr.paint();
    } finally {
        cr.$dispose();
    }
    Object.assign(cache, {surface, width, height});
    return surface;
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
    // The pixels as an array the garbage collector counts (the GBytes of
    // read_pixel_bytes written through write_bytes stayed allocated even
    // after collections).
    const pixels = pixbuf.get_pixels();
    const size = pixels.length;
    // Opened afresh through /proc: Gio's Unix stream classes moved to a
    // library of their own in later GLib versions, this works in all.
    const file = Gio.File.new_for_path(`/proc/self/fd/${fd}`).open_readwrite(null);
    try {
        const [ok, written] = file.get_output_stream().write_all(pixels, null);
        if (!ok || written !== size)
            throw new Error('the picture could not be written');
    } finally {
        file.close(null);
    }
    return [width, height, pixbuf.get_rowstride(), size];
}

// Monitor `index` with the shown windows whose ids `admitted` holds (every
// shown window when `admitted` is null). Returns the pixel facts, the ids
// of the windows painted, bottom to top, and the window records at paint
// time.
export function displayPicture(index, admitted, fd) {
    const monitors = Windows.monitorRecords();
    if (index < 0 || index >= monitors.length)
        throw new Error(`there is no monitor ${index}`);
    const [mx, my, width, height] = monitors[index];
    const surface = new Cairo.ImageSurface(Cairo.Format.RGB24, width, height);
    const cr = new Cairo.Context(surface);
    const painted = [];
    let records;
    try {
        cr.setSourceRGB(...backgroundColour());
        cr.paint();
        const picture = wallpaper(width, height);
        if (picture) {
            cr.setSourceSurface(picture, 0, 0);
            cr.paint();
        }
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
        records = Windows.windowRecords();
    } finally {
        cr.$dispose();
    }
    return [...writePixels(surface, width, height, fd), JSON.stringify({painted, windows: records})];
}

// The window's own picture, covered parts included, cut to its frame (the
// client-side shadow left out), and the window records at paint time.
export function windowPicture(id, fd) {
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
    let records;
    try {
        cr.setSourceSurface(image, -(frame.x - buffer.x) * factor, -(frame.y - buffer.y) * factor);
        cr.paint();
        records = Windows.windowRecords();
    } finally {
        cr.$dispose();
    }
    return [...writePixels(surface, width, height, fd), JSON.stringify({windows: records})];
}
