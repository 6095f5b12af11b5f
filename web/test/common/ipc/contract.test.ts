// The page's command map against the back end's own table: the built bridge lists the
// commands it registers, and the map must name exactly those.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BACKEND_COMMANDS } from "../../../src/common/ipc/commands";

const bridgePath = new URL("../../../../build/tavrin-bridge", import.meta.url).pathname;

function registeredCommands(): string[] {
  const home = mkdtempSync(join(tmpdir(), "tavrin-contract-"));
  try {
    const out = execFileSync(bridgePath, ["--list-commands"], {
      encoding: "utf8",
      env: { HOME: home, PATH: "/usr/bin:/bin", DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" },
    });
    return out.split("\n").filter((line) => line !== "");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

describe("the command contract", () => {
  it("maps every command the back end registers, and no other", () => {
    const registered = registeredCommands();
    const mapped = Object.keys(BACKEND_COMMANDS);
    expect(registered.length).toBeGreaterThan(0);
    expect({
      registeredButNotMapped: registered.filter((name) => !mapped.includes(name)),
      mappedButNotRegistered: mapped.filter((name) => !registered.includes(name)),
    }).toEqual({ registeredButNotMapped: [], mappedButNotRegistered: [] });
  });
});
