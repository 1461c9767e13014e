// What ffprobe and ffmpeg tell about the files the job wrote.
import { statSync } from 'node:fs';

import { run } from './processes.mjs';

// Container and stream facts of a segment, or { error }.
export async function probeSegment(file) {
  try {
    const out = await run('ffprobe', [
      '-v', 'error', '-select_streams', 'v:0', '-count_packets',
      '-show_entries', 'stream=codec_name,codec_tag_string,width,height,nb_read_packets,pix_fmt:format=duration,size,format_name',
      '-of', 'json', file,
    ]);
    const info = JSON.parse(out);
    const stream = info.streams?.[0] ?? {};
    return {
      codec: stream.codec_name,
      tag: stream.codec_tag_string,
      width: stream.width,
      height: stream.height,
      frames: Number(stream.nb_read_packets),
      pixelFormat: stream.pix_fmt,
      duration: Number(info.format?.duration),
      size: Number(info.format?.size ?? statSync(file).size),
      container: info.format?.format_name,
    };
  } catch (error) {
    return { error: (error.stderr || error.message).trim().split('\n')[0] };
  }
}

// How many pixels of a JPEG are within `tolerance` of the colour in every
// channel (JPEG coding shifts colours a little), out of how many.
export async function colourPixels(file, [r, g, b], tolerance = 28) {
  try {
    const raw = await run('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                          { encoding: 'buffer' });
    let count = 0;
    for (let i = 0; i + 2 < raw.length; i += 3) {
      if (Math.abs(raw[i] - r) <= tolerance && Math.abs(raw[i + 1] - g) <= tolerance &&
          Math.abs(raw[i + 2] - b) <= tolerance) {
        count++;
      }
    }
    return { file, count, total: raw.length / 3 };
  } catch (error) {
    return { file, error: error.message };
  }
}
