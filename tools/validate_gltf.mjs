// Validates glb files with the Khronos validator; prints one JSON report per file.
// Usage: node validate_gltf.mjs VALIDATOR_DIR FILE...
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";

const [dir, ...files] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(dir), "noop.js"));
const validator = require("gltf-validator");
const reports = [];
for (const file of files) {
  const bytes = new Uint8Array(await readFile(file));
  const report = await validator.validateBytes(bytes, { maxIssues: 200 });
  reports.push({
    file,
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    messages: report.issues.messages.filter((m) => m.severity <= 1)
      .map((m) => `${m.code} ${m.pointer ?? ""} ${m.message}`),
  });
}
console.log(JSON.stringify(reports, null, 1));
