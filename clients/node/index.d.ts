// Types of the helper co-process client.
/// <reference types="node" />

export type HelperErrorCode =
  | 'ESPAWN'
  | 'EEXITED'
  | 'ETIMEDOUT'
  | 'EPROTOCOL'
  | 'EREPLY'
  | 'ECLOSED';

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
}

export interface HelperOptions {
  /** The helper program; default $HELPER_BINARY, else `helper` on PATH. */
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

export interface ExitInfo {
  pid: number;
  code: number | null;
  signal: NodeJS.Signals | null;
}

export declare class Helper {
  constructor(options?: HelperOptions);
  /** Process id of the running helper; undefined before the first request and after an exit. */
  readonly pid: number | undefined;

  on(event: 'spawn', listener: (pid: number) => void): this;
  on(event: 'exit', listener: (info: ExitInfo) => void): this;
  on(event: 'stderr', listener: (line: string) => void): this;
  off(event: 'spawn' | 'exit' | 'stderr', listener: (...args: any[]) => void): this;

  /** The raw reply string of any argument list. */
  request(args: string[], options?: RequestOptions): Promise<string>;
  /** Lets queued requests finish, then ends the process. */
  close(options?: { graceMs?: number }): Promise<void>;
  /** Ends the process at once, rejecting pending requests with ECLOSED. */
  kill(): Promise<void>;

  frontmost(options?: RequestOptions): Promise<Frontmost>;
  /** The focused window's accessibility text, one value per line. */
  ax(options?: RequestOptions): Promise<string>;
  /** Recognised text of the images, one line per recognised line. */
  ocr(images: string[], options?: RequestOptions): Promise<string>;
  /** Paths of the JPEG files written. mode: 'main' | 'all' | 'window'; hide: exclusion rules such as '=org.example.App', '~fragment', '@Name', '!org.example.app'. */
  shot(mode: string, wid: number | string, base: string, hide?: string[], options?: RequestOptions): Promise<string[]>;
  pack(out: string, images: string[], options?: RequestOptions): Promise<PackResult>;
  unpack(mov: string, index: number | string, out: string, options?: RequestOptions): Promise<UnpackResult>;
  /** Writes a 64x64 PNG icon; success shows only in the file. */
  icon(bundle: string, out: string, options?: RequestOptions): Promise<void>;
  /** Events of a day given as YYYY-MM-DD; [] also when access is refused or the day is unreadable. */
  calendar(day: string, options?: RequestOptions): Promise<CalendarEvent[]>;
  /** Seconds since the user's last input. */
  idle(options?: RequestOptions): Promise<number>;
  perm(options?: RequestOptions): Promise<Permissions>;
  reqscreen(options?: RequestOptions): Promise<ScreenAccess>;
}

type ReplyParsers = {
  frontmost(reply: string): Frontmost;
  shot(reply: string): string[];
  pack(reply: string): PackResult;
  unpack(reply: string): UnpackResult;
  calendar(reply: string): CalendarEvent[];
  perm(reply: string): Permissions;
  reqscreen(reply: string): ScreenAccess;
  idle(reply: string): number;
};

/** The parsers the typed methods use, for callers that send raw requests. */
export declare const replies: ReplyParsers;
