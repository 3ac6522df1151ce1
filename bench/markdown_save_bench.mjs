// Saving from the rendered editor, in WebKitGTK's JavaScript engine (Debian's `jsc` shell): real
// Markdown (READMEs from node_modules, joined) of 0.1, 1 and 5 MB is read into the editor's
// document, a word is typed in its middle, and the save's writing is timed as the editor does it
// (the blocks nobody changed keep their text) beside writing the whole document in the writer's
// forms (what every save did before), with the lines of the file each changes. Fastest of three.
// Run: node bench/markdown_save_bench.mjs [megabytes...]
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { realMarkdown } from "../frontend/bench/longDocument.mjs";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const sizes = process.argv.slice(2).map(Number);

execFileSync("npx", ["vite", "build", "--config", "scaling/vite.config.ts"], {
  cwd: frontend,
  stdio: "inherit",
});
const script = join(frontend, "../dist/scaling/reader.js");
const folder = mkdtempSync(join(tmpdir(), "markdown-save-"));

console.log(
  `load average ${loadavg()
    .map((value) => value.toFixed(1))
    .join(" ")}`,
);
for (const megabytes of sizes.length > 0 ? sizes : [0.1, 1, 5]) {
  const input = join(folder, `${megabytes}.js`);
  writeFileSync(
    input,
    `ReaderScaling.measureSave(${JSON.stringify(realMarkdown(megabytes))});\n`,
  );
  const result = JSON.parse(
    execFileSync("jsc", [script, input], {
      encoding: "utf8",
      maxBuffer: 1 << 26,
    })
      .trim()
      .split("\n")
      .at(-1),
  );
  console.log(
    `${megabytes} MB: read ${result.read.toFixed(0)} ms; save ${result.save.toFixed(1)} ms changing ${result.savedChangedLines} line(s); ` +
      `writer's forms whole ${result.writerForms.toFixed(0)} ms changing ${result.writerFormsChangedLines} lines`,
  );
}
console.log(
  `load average ${loadavg()
    .map((value) => value.toFixed(1))
    .join(" ")}`,
);
