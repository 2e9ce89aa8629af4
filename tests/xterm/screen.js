// Shows bytes on a terminal of COLS x ROWS and prints its screen, a line a
// row, each cell's code point in hex. utf8: the bytes as a terminal of
// today reads them (xterm.js). cp437: as a PC screen with ANSI.SYS shows
// them: every byte one cell, bytes 128 to 255 as U+E080 to U+E0FF (so that
// the test names their glyphs), and the cursor home after ESC[2J.
// Usage: node screen.js COLS ROWS utf8|cp437 < bytes
'use strict';
const { Terminal } = require('@xterm/headless');

const [cols, rows] = [Number(process.argv[2]), Number(process.argv[3])];
const mode = process.argv[4];
const chunks = [];
process.stdin.on('data', (chunk) => chunks.push(chunk));
process.stdin.on('end', () => {
  const bytes = Buffer.concat(chunks);
  const term = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
  let data;
  if (mode === 'utf8') {
    data = new Uint8Array(bytes);
  } else {
    let text = '';
    for (const byte of bytes)
      text += String.fromCharCode(byte < 0x80 ? byte : 0xe000 + byte);
    data = text.replace(/\x1b\[2J/g, '\x1b[2J\x1b[H');
  }
  term.write(data, () => {
    const buffer = term.buffer.active;
    const out = [];
    for (let y = 0; y < rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      const cells = [];
      for (let x = 0; x < cols; ++x) {
        const cell = line.getCell(x);
        if (cell.getWidth() === 0) continue;
        const chars = cell.getChars();
        cells.push((chars === '' ? 0x20 : chars.codePointAt(0)).toString(16));
      }
      out.push(cells.join(' '));
    }
    process.stdout.write(out.join('\n') + '\n');
  });
});
