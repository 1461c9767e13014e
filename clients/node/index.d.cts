// Types of the helper co-process client.
/// <reference types="node" />

export type HelperErrorCode =
  | 'ESPAWN'
  | 'EEXITED'
  | 'ETIMEDOUT'
  | 'EPROTOCOL'
  | 'EREPLY'
  | 'ECLOSED'
  | 'EVERSION';

export declare class HelperError extends Error {
  readonly name: 'HelperError';
  readonly code: HelperErrorCode;
  /** EREPLY: the command whose reply did not have its shape. */
  readonly command?: string;
  /** EREPLY: the reply string as received. */
  readonly reply?: string;
  /** EPROTOCOL: the line that was not a reply object. */
  readonly line?: string;
  /** EEXITED: how the process ended. */
  readonly exitCode?: number | null;
  readonly signal?: NodeJS.Signals | null;
  /** ESPAWN: the paths looked at for the program, in order. */
  readonly tried?: string[];
  /** EVERSION: the program that was checked, and the version it printed. */
  readonly binary?: string;
  readonly version?: string;
}

export interface HelperOptions {
  /** The helper program; default: see `findHelper`. */
  binary?: string;
  /** Default time limit of each request in milliseconds; 0 (default) waits as long as it takes. */
  timeoutMs?: number;
  env?: NodeJS.ProcessEnv;
  cwd?: string;
}

export interface RequestOptions {
  /** Time limit of this request; on expiry the process is killed and restarted for the next request. */
  timeoutMs?: number;
}

export interface WindowEntry {
  app: string;
  bundle: string;
  title: string;
}

export interface Frontmost {
  app: string;
  bundle: string;
  title: string;
  wid: number;
  secure: boolean;
  typed: string;
  field: string;
  focus: string;
  toolong: boolean;
  /** At most 8 other visible windows, front to back. */
  wins: WindowEntry[];
  url: string;
  locked: boolean;
  asleep: boolean;
}

export type PackResult =
  | { frames: number; width: number; height: number }
  | { error: string };

export interface UnpackResult {
  ok: boolean;
}

export interface CalendarEvent {
  title: string;
  /** Seconds since 1970-01-01 UTC. */
  start: number;
  end: number;
  cal: string;
  allday: boolean;
}

/** true: granted, false: refused, null: never asked. */
export interface Permissions {
  screen: boolean;
  ax: boolean;
  calendar: boolean | null;
  mic: boolean | null;
  speech: boolean | null;
}

export interface ScreenAccess {
  screen: boolean;
}

export interface AccessibilityAccess {
  ax: boolean;
}

/** What shot captures: the main display, every display (up to four), or the one window `wid`. */
export type ShotMode = 'main' | 'all' | 'window';

/**
 * An exclusion rule: "=" whole desktop id, "~" desktop-id fragment, "@" whole application
 * name, "!" exception. A string without one of these leading characters matches nothing, so
 * it does not type-check (and shot refuses it at run time). Build rules with `rules`.
 */
export type HideRule = `=${string}` | `~${string}` | `@${string}` | `!${string}`;

/** Builders of exclusion rules that can match; each throws a TypeError for an input that could not. */
export declare const rules: {
  /** Hides the application whose desktop id is `id` (any case). */
  id(id: string): `=${string}`;
  /** Hides every application whose desktop id contains `fragment`, compared in lower case without . - _ and spaces. */
  idContaining(fragment: string): `~${string}`;
  /** Hides the application whose name is exactly `name` (any case). */
  name(name: string): `@${string}`;
  /** Keeps the application with desktop id `id` in the picture, whatever the other rules say. */
  except(id: string): `!${string}`;
};

/** Which of the client's two processes: 'main' for every command but pack and unpack, which run on 'archive'. */
export type ProcessRole = 'main' | 'archive';

export interface ExitInfo {
  pid: number;
  code: number | null;
  signal: NodeJS.Signals | null;
  role: ProcessRole;
}

export interface FoundHelper {
  /** The first of the paths tried that is an executable file; null when none is. */
  binary: string | null;
  tried: string[];
}

/**
 * The program `new Helper()` runs: the installed one
 * (/usr/libexec/quenlarch-helper/helper), else the path in $HELPER_BINARY,
 * else `helper` on PATH. `root` moves the installed tree (for tests).
 */
export declare function findHelper(options?: { env?: NodeJS.ProcessEnv; root?: string }): FoundHelper;

export declare class Helper {
  /** This client's version; it drives programs of the same major version only (else EVERSION). */
  static readonly version: string;
  constructor(options?: HelperOptions);
  /** Process id of the main helper process; undefined before the first request and after an exit. */
  readonly pid: number | undefined;
  /** Process id of the process that runs pack and unpack; undefined until the first of them. */
  readonly archivePid: number | undefined;

  on(event: 'spawn', listener: (pid: number, role: ProcessRole) => void): this;
  on(event: 'exit', listener: (info: ExitInfo) => void): this;
  on(event: 'stderr', listener: (line: string, role: ProcessRole) => void): this;
  off(event: 'spawn' | 'exit' | 'stderr', listener: (...args: any[]) => void): this;

  /** The raw reply string of any argument list, from the main process. */
  request(args: string[], options?: RequestOptions): Promise<string>;
  /** Lets queued requests finish, then ends both processes. */
  close(options?: { graceMs?: number }): Promise<void>;
  /** Ends both processes at once, rejecting pending requests with ECLOSED. */
  kill(): Promise<void>;

  frontmost(options?: RequestOptions): Promise<Frontmost>;
  /** The focused window's accessibility text, one value per line. */
  ax(options?: RequestOptions): Promise<string>;
  /** Recognised text of the images, one line per recognised line. */
  ocr(images: string[], options?: RequestOptions): Promise<string>;
  /**
   * Paths of the JPEG files written; [] when nothing was captured (in window mode also when the
   * rules hide the window's application). hide: rules such as rules.id('org.example.App') or
   * '~fragment'. Rejects with a TypeError, sending nothing, for a mode outside ShotMode or a
   * rule that can never take effect.
   */
  shot(mode: ShotMode, wid: number | string, base: string, hide?: readonly HideRule[], options?: RequestOptions): Promise<string[]>;
  /** Runs on the archive process, after every request made to the main process before it. */
  pack(out: string, images: string[], options?: RequestOptions): Promise<PackResult>;
  /** Runs on the archive process, after every request made to the main process before it. */
  unpack(mov: string, index: number | string, out: string, options?: RequestOptions): Promise<UnpackResult>;
  /** Writes a 64x64 PNG icon; success shows only in the file. */
  icon(bundle: string, out: string, options?: RequestOptions): Promise<void>;
  /** Events of a day given as YYYY-MM-DD; [] also when access is refused or the day is unreadable. */
  calendar(day: string, options?: RequestOptions): Promise<CalendarEvent[]>;
  /** Seconds since the user's last input. */
  idle(options?: RequestOptions): Promise<number>;
  perm(options?: RequestOptions): Promise<Permissions>;
  reqscreen(options?: RequestOptions): Promise<ScreenAccess>;
  /**
   * Switches accessibility on for the whole session (every application, and lastingly, as the
   * desktop's accessibility setting): call it only after the user agreed. { ax } tells whether
   * accessibility may be used now.
   */
  reqax(options?: RequestOptions): Promise<AccessibilityAccess>;
}

type ReplyParsers = {
  frontmost(reply: string): Frontmost;
  shot(reply: string): string[];
  pack(reply: string): PackResult;
  unpack(reply: string): UnpackResult;
  calendar(reply: string): CalendarEvent[];
  perm(reply: string): Permissions;
  reqscreen(reply: string): ScreenAccess;
  reqax(reply: string): AccessibilityAccess;
  idle(reply: string): number;
};

/** The parsers the typed methods use, for callers that send raw requests. */
export declare const replies: ReplyParsers;
