// Must not compile: a shot mode outside the three.
import { Helper } from '../../index.js';

await new Helper().shot('Window', 42, '/tmp/w');
