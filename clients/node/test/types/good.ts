// Calls that must compile; lines marked @ts-expect-error must not.
import { Helper, rules, type HideRule, type ShotMode } from '../../index.js';

const helper = new Helper();

async function calls(): Promise<void> {
  const files: string[] = await helper.shot('all', 0, '/tmp/s', ['~xterm', '=org.example.App']);
  await helper.shot('window', 42, '/tmp/w', [rules.id('org.example.App'), rules.except('org.keep')]);
  await helper.shot('main', '0', '/tmp/m');
  const fromBuilder: HideRule[] = [rules.idContaining('photo-editor'), rules.name('Photo Editor')];
  await helper.shot('all', 0, '/tmp/s', fromBuilder);
  const mode: ShotMode = files.length ? 'all' : 'main';
  await helper.shot(mode, 0, '/tmp/s', ['@Name', '!org.example.keep']);
  const { ax } = await helper.reqax();
  const enabled: boolean = ax;
  void enabled;
  helper.on('exit', (info) => console.log(info.role, info.code));
  helper.on('stderr', (line, role) => console.log(role, line));

  // @ts-expect-error: no such mode (a typo would capture the main display)
  await helper.shot('mian', 0, '/tmp/s');
  // @ts-expect-error: a rule without its leading character matches nothing
  await helper.shot('all', 0, '/tmp/s', ['xterm']);
  const unchecked: string = 'org.example.App';
  // @ts-expect-error: an unchecked string is no rule; build one with rules.*
  await helper.shot('all', 0, '/tmp/s', [unchecked]);
  // @ts-expect-error: the builders take the pattern alone
  rules.id(['org.example.App']);
}
void calls;
