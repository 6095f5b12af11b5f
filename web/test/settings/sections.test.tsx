// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, waitFor, type RenderResult } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PlatformInfo } from "../../src/common/ipc/types";
import { NO_AVAILABILITY } from "../../src/prefs/llmPrefs";
import { AgentAccessSection } from "../../src/settings/AgentAccessSection";
import { ApiKeysSection } from "../../src/settings/ApiKeysSection";
import { CloudEndpointSection } from "../../src/settings/CloudEndpointSection";
import { DiagnosticsSection } from "../../src/settings/DiagnosticsSection";
import { ModelSection } from "../../src/settings/ModelSection";
import { PermissionsSection } from "../../src/settings/SystemSections";
import { UpdatesSection } from "../../src/settings/UpdatesSection";
import { fakeBridge, type Handlers } from "../support/fakeBridge";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const input = (el: Element, value: string) => fireEvent.input(el, { target: { value } });

/** A keychain behind the credential commands, with the environment's key optional. */
function keychain(o: { envKey?: boolean; envPath?: string | null; stored?: string } = {}) {
  const entries = new Map<string, string>(o.stored ? [["llm_api_key", o.stored]] : []);
  const handlers: Handlers = {
    get_env_llm_config: () => ({ deepseek_configured: Boolean(o.envKey), env_path: o.envPath ?? null, cloud_base_url_from_env: false }),
    get_cloud_api_key_source: () => (o.envKey ? "env" : entries.get("llm_api_key")?.trim() ? "keychain" : "none"),
    has_credential: (a) => Boolean(entries.get(a.key)?.trim()),
    store_credential: (a) => {
      entries.set(a.key, a.value);
      return null;
    },
    delete_credential: (a) => {
      entries.delete(a.key);
      return null;
    },
  };
  return { bridge: fakeBridge(handlers), entries };
}

describe("API keys", () => {
  it("a keychain key shows Set (keychain) with Replace and Remove; Remove deletes it without asking", async () => {
    const { bridge, entries } = keychain({ stored: "sk-old" });
    const changed = vi.fn();
    const view = render(<ApiKeysSection onKeysChanged={changed} />);
    await view.findByText("Set (keychain)");
    expect(view.getByRole("button", { name: "Replace" })).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "Remove" }));
    await view.findByText("Not set");
    expect(entries.has("llm_api_key")).toBe(false);
    expect(bridge.calls.filter(([c]) => c === "delete_credential")).toEqual([["delete_credential", { key: "llm_api_key" }]]);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(view.getByRole("button", { name: "Add key" })).toBeTruthy();
    expect(view.queryByRole("button", { name: "Remove" })).toBeNull();
  });

  it("a key from the environment is locked: the env note names the file and no button shows", async () => {
    keychain({ envKey: true, envPath: "/home/u/project/.env" });
    const view = render(<ApiKeysSection onKeysChanged={() => undefined} />);
    await view.findByText("Set (from .env)");
    expect(view.container.querySelector(".api-key-env-note")?.textContent).toBe(
      "Loaded from DeepSeek_API_KEY or OPENAI_API_KEY in /home/u/project/.env. Remove or change it in that file to update.",
    );
    expect(view.queryAllByRole("button")).toEqual([]);
  });

  it("the key dialog refuses blanks, stores the trimmed key in a password field and forgets it", async () => {
    const { bridge, entries } = keychain();
    const view = render(<ApiKeysSection onKeysChanged={() => undefined} />);
    fireEvent.click(await view.findByRole("button", { name: "Add key" }));
    const dialog = view.getByRole("dialog", { name: "Add Cloud LLM API" });
    expect(dialog.textContent).toContain("Paste your API key below. It will be saved to the system keychain.");
    const field = view.getByLabelText("New key") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(document.activeElement).toBe(field);
    input(field, "   ");
    fireEvent.click(view.getByRole("button", { name: "Save key" }));
    await view.findByText("Enter a key before saving.");
    expect(bridge.names()).not.toContain("store_credential");
    input(field, "  sk-secret-123  ");
    fireEvent.click(view.getByRole("button", { name: "Save key" }));
    await view.findByText("Set (keychain)");
    expect(entries.get("llm_api_key")).toBe("sk-secret-123");
    expect(view.queryByRole("dialog")).toBeNull();
    fireEvent.click(view.getByRole("button", { name: "Replace" }));
    expect((view.getByLabelText("New key") as HTMLInputElement).value).toBe("");
    expect(view.getByRole("dialog", { name: "Replace Cloud LLM API" }).textContent).toContain(
      "Enter a new key. The previous key will be overwritten and is not shown.",
    );
    expect(document.body.innerHTML).not.toContain("sk-secret-123");
  });

  it("Escape closes the key dialog and reaches nothing under it; the next Escape does", async () => {
    keychain();
    const frame = vi.fn();
    window.addEventListener("keydown", frame);
    const view = render(<ApiKeysSection onKeysChanged={() => undefined} />);
    fireEvent.click(await view.findByRole("button", { name: "Add key" }));
    const field = view.getByLabelText("New key");
    input(field, "sk-half-typed");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(view.queryByRole("dialog")).toBeNull();
    expect(frame).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(frame).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", frame);
    fireEvent.click(view.getByRole("button", { name: "Add key" }));
    expect((view.getByLabelText("New key") as HTMLInputElement).value).toBe("");
  });

  it("a failing keychain write shows in the dialog, which stays open", async () => {
    fakeBridge({
      get_env_llm_config: () => ({ deepseek_configured: false, env_path: null, cloud_base_url_from_env: false }),
      get_cloud_api_key_source: () => "none",
      has_credential: () => false,
      store_credential: () => {
        throw new Error("Failed to write credential to system keychain: locked");
      },
    });
    const view = render(<ApiKeysSection onKeysChanged={() => undefined} />);
    fireEvent.click(await view.findByRole("button", { name: "Add key" }));
    input(view.getByLabelText("New key"), "sk-1");
    fireEvent.click(view.getByRole("button", { name: "Save key" }));
    await view.findByText("Failed to write credential to system keychain: locked");
    expect(view.getByRole("dialog")).toBeTruthy();
  });
});

describe("cloud endpoint", () => {
  function endpoint(baseUrl: string, fromEnv = false) {
    const state = { baseUrl };
    const bridge = fakeBridge({
      get_cloud_api_config: () => ({
        baseUrl: state.baseUrl.trim().replace(/\/+$/, ""),
        isDefaultDeepseek: state.baseUrl.replace(/\/+$/, "") === "https://api.deepseek.com",
        apiKeyConfigured: true,
        baseUrlFromEnv: fromEnv,
      }),
      store_credential: (a) => {
        state.baseUrl = (a.value as string) || "https://api.deepseek.com";
        return null;
      },
    });
    const changed = vi.fn();
    const view = render(<CloudEndpointSection onEndpointChanged={changed} />);
    return { bridge, view, changed };
  }
  const select = (v: RenderResult) => v.getByLabelText("Provider") as HTMLSelectElement;

  it("a stored preset URL with a trailing slash selects that preset", async () => {
    const { view } = endpoint("https://api.openai.com/v1/");
    await waitFor(() => expect(select(view).value).toBe("openai"));
    expect(view.queryByLabelText("Base URL")).toBeNull();
    expect(view.container.textContent).toContain("Active: https://api.openai.com/v1 (enter model name manually below)");
  });

  it("Custom URL calls nothing until Save endpoint, which stores the URL without trailing slashes", async () => {
    const { view, bridge, changed } = endpoint("https://api.deepseek.com");
    await waitFor(() => expect(select(view).value).toBe("deepseek"));
    const before = bridge.calls.length;
    fireEvent.change(select(view), { target: { value: "custom" } });
    const field = view.getByLabelText("Base URL");
    const save = view.getByRole("button", { name: "Save endpoint" }) as HTMLButtonElement;
    input(field, "   ");
    expect(save.disabled).toBe(true);
    input(field, "https://llm.example.test/v1///");
    expect(bridge.calls.length).toBe(before);
    fireEvent.click(save);
    await view.findByText("Custom endpoint saved.");
    expect(bridge.calls.find(([c]) => c === "store_credential")).toEqual([
      "store_credential",
      { key: "cloud_api_base_url", value: "https://llm.example.test/v1" },
    ]);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("choosing a preset saves it at once", async () => {
    const { view, bridge } = endpoint("https://api.deepseek.com");
    await waitFor(() => expect(select(view).value).toBe("deepseek"));
    fireEvent.change(select(view), { target: { value: "groq" } });
    await view.findByText("Endpoint set to Groq.");
    expect(bridge.calls.filter(([c]) => c === "store_credential")).toEqual([
      ["store_credential", { key: "cloud_api_base_url", value: "https://api.groq.com/openai/v1" }],
    ]);
  });

  it("a base URL from the environment locks the list and the field and hides the save button", async () => {
    const { view } = endpoint("https://proxy.example.test/v1", true);
    await view.findByText("CLOUD_API_BASE_URL");
    expect(select(view).disabled).toBe(true);
    expect((view.getByLabelText("Base URL") as HTMLInputElement).disabled).toBe(true);
    expect(view.queryByRole("button", { name: "Save endpoint" })).toBeNull();
  });
});

describe("updates", () => {
  it("a beta check without an update names the channel; switching the channel clears it", async () => {
    const bridge = fakeBridge({
      check_for_updates: (a) => ({ available: a.channel === "stable", currentVersion: "0.2.0-beta.1", version: null, notes: null, date: null, channel: a.channel ?? "stable" }),
    });
    const view = render(<UpdatesSection />);
    fireEvent.click(view.getByLabelText(/Beta/));
    expect(localStorage.getItem("zolv_update_channel")).toBe("beta");
    fireEvent.click(view.getByRole("button", { name: "Check for updates" }));
    await view.findByText("You're on the latest beta build (v 0.2.0-beta.1).");
    expect(bridge.calls).toEqual([["check_for_updates", { channel: "beta" }]]);
    fireEvent.click(view.getByLabelText(/Stable/));
    expect(view.queryByRole("status")).toBeNull();
    fireEvent.click(view.getByRole("button", { name: "Check for updates" }));
    await view.findByText("Update available: v ?");
    expect(view.getByRole("button", { name: "Install v" })).toBeTruthy();
    fireEvent.click(view.getByLabelText(/Beta/));
    expect(view.queryByRole("button", { name: /Install/ })).toBeNull();
  });

  it("shows a failing check's text and stores the start-up check box", async () => {
    fakeBridge({ check_for_updates: () => { throw new Error("Update check failed: no network"); } });
    const view = render(<UpdatesSection />);
    fireEvent.click(view.getByLabelText(/Check for updates on startup/));
    expect(localStorage.getItem("zolv_auto_check_updates")).toBe("true");
    fireEvent.click(view.getByRole("button", { name: "Check for updates" }));
    await view.findByText("Update check failed: no network");
    expect((view.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("a failing install shows its text and ends busy", async () => {
    fakeBridge({
      check_for_updates: () => ({ available: true, currentVersion: "0.2.0", version: "0.3.0", notes: null, date: null, channel: "stable" }),
      install_update: () => { throw new Error("Update install failed: bad signature"); },
    });
    const view = render(<UpdatesSection />);
    fireEvent.click(view.getByRole("button", { name: "Check for updates" }));
    fireEvent.click(await view.findByRole("button", { name: "Install v0.3.0" }));
    await view.findByText("Update install failed: bad signature");
  });
});

describe("model and provider", () => {
  const props = {
    apiType: "cloud" as const,
    headerModelValue: "",
    ollamaUrl: "http://127.0.0.1:11434",
    localModel: "llama3.2",
    llmAvailability: NO_AVAILABILITY,
    onProviderChange: () => undefined,
    onModelChange: () => undefined,
    onOllamaUrlChange: async () => undefined,
    onShowOnboarding: () => undefined,
  };

  it("without a cloud key and without Ollama both providers are disabled and the list says where to add a key", () => {
    const view = render(<ModelSection {...props} />);
    const options = [...view.container.querySelectorAll("#settings-provider option")] as HTMLOptionElement[];
    expect(options.map((o) => [o.textContent, o.disabled])).toEqual([["Cloud API key", true], ["Local Ollama", true]]);
    const model = view.getByLabelText("Model") as HTMLSelectElement;
    expect(model.disabled).toBe(true);
    expect(model.textContent).toBe("Add a cloud API key (API keys section)");
  });

  it("a custom endpoint's model field shows the model in use and saves a typed name once", async () => {
    vi.useFakeTimers();
    const onModelChange = vi.fn();
    const availability = { ...NO_AVAILABILITY, cloudConfigured: true, cloudUsesCustomEndpoint: true };
    const view = render(
      <ModelSection {...props} llmAvailability={availability} headerModelValue="gpt-4o-mini" cloudModel="my-model" onModelChange={onModelChange} />,
    );
    const field = view.getByLabelText("Model") as HTMLInputElement;
    expect(field.value).toBe("my-model");
    fireEvent.focus(field);
    for (const t of ["g", "gp", "gpt", "gpt-", "gpt-4", "gpt-4o"]) input(field, t);
    act(() => {
      vi.advanceTimersByTime(400);
    });
    fireEvent.blur(field);
    expect(onModelChange.mock.calls).toEqual([["gpt-4o"]]);
    vi.useRealTimers();
  });
});

describe("permissions", () => {
  const actions = { accessibilityGranted: false, onRequestPermissions: () => undefined, onTestElevation: async () => undefined };
  it("without platform information: the Linux line and no elevation test", () => {
    const view = render(<PermissionsSection platformInfo={null} {...actions} />);
    expect(view.container.textContent).toContain(
      "Accessibility permission is managed by macOS. On Linux, use your system settings if automation tools need extra access.",
    );
    expect(view.queryByRole("button")).toBeNull();
  });

  it("on Linux under Wayland: the tray hint, the Linux line and the elevation test", () => {
    const onTestElevation = vi.fn(async () => undefined);
    const info = { os: "linux", supportsAccessibilitySettings: false, linuxSessionType: "wayland" } as PlatformInfo;
    const view = render(<PermissionsSection platformInfo={info} {...actions} onTestElevation={onTestElevation} />);
    expect(view.container.querySelector(".platform-wayland-hint")?.textContent).toBe(
      "Wayland detected — use left-click on the tray icon to open the menu.",
    );
    expect(view.container.textContent).toContain(
      "Linux needs no accessibility permission for the automation tools; use your system settings if they need extra access.",
    );
    expect(view.container.textContent).not.toContain("macOS");
    fireEvent.click(view.getByRole("button", { name: "Trigger admin prompt" }));
    expect(onTestElevation).toHaveBeenCalledTimes(1);
  });

  it("where accessibility settings exist: Required with the button until granted", () => {
    const info = { os: "macos", supportsAccessibilitySettings: true, linuxSessionType: null } as PlatformInfo;
    const view = render(<PermissionsSection platformInfo={info} {...actions} />);
    expect(view.getByText("Required")).toBeTruthy();
    expect(view.getByRole("button", { name: "Open System Settings" })).toBeTruthy();
    view.rerender(<PermissionsSection platformInfo={info} {...actions} accessibilityGranted />);
    expect(view.getByText("Granted")).toBeTruthy();
    expect(view.queryByRole("button", { name: "Open System Settings" })).toBeNull();
  });
});

describe("diagnostics", () => {
  it("without speech recognition the voice box is disabled and says so", () => {
    const view = render(<DiagnosticsSection />);
    const voice = view.getByLabelText(/Enable microphone dictation/) as HTMLInputElement;
    expect(voice.disabled).toBe(true);
    expect(voice.closest("label")?.textContent).toBe(
      "Enable microphone dictation — mic button in the composer (not supported in this WebView)",
    );
    fireEvent.click(view.getByLabelText(/Save agent errors locally/));
    expect(localStorage.getItem("zolv_error_log")).toBe("true");
  });
});

describe("agent access", () => {
  const dto = {
    workspaceRoot: "/home/u",
    trustMode: "standard",
    homeDir: "/home/u",
    commandPlannerEnabled: true,
    commandPlannerModel: "llama3.2:1b",
    commandPlannerUseChatLocalModel: false,
    commandPlannerGgufPath: "",
    useGgufForLocalChat: false,
    sandboxShellInYolo: false,
    sandboxLevel: "full",
  };
  function agent(dialog: string | null = null) {
    let s = { ...dto };
    const bridge = fakeBridge({
      get_agent_settings: () => s,
      embedded_llm_status: () => ({ available: false, loaded: false, modelPath: null, message: "not built" }),
      set_command_planner: (a) => (s = { ...s, commandPlannerEnabled: a.enabled as boolean, commandPlannerModel: (a.model as string) || "llama3.2:1b", commandPlannerUseChatLocalModel: a.useChatLocalModel as boolean, commandPlannerGgufPath: a.ggufPath as string }),
      set_trust_mode: (a) => (s = { ...s, trustMode: a.mode as string }),
      set_agent_experimental_flags: (a) => (s = { ...s, ...(a as object) }),
      set_workspace_root: (a) => (s = { ...s, workspaceRoot: a.path as string }),
      "shell:dialog.open": () => dialog,
    });
    const changed = vi.fn();
    return { bridge, changed, view: render(<AgentAccessSection onAgentSettingsChanged={changed} />) };
  }

  it("leaving the planner model field sends one planner change with the other values unchanged", async () => {
    const { view, bridge, changed } = agent();
    const field = (await view.findByLabelText("Planner model (Ollama)")) as HTMLInputElement;
    input(field, "phi3:mini");
    expect(bridge.names()).not.toContain("set_command_planner");
    fireEvent.blur(field);
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(bridge.calls.filter(([c]) => c === "set_command_planner")).toEqual([
      ["set_command_planner", { enabled: true, model: "phi3:mini", useChatLocalModel: false, ggufPath: "" }],
    ]);
    input(field, "");
    fireEvent.blur(field);
    await waitFor(() => expect(field.value).toBe("llama3.2:1b"));
  });

  it("Standard disables the sandbox box until YOLO is chosen", async () => {
    const { view } = agent();
    const sandbox = (await view.findByLabelText(/Sandbox shell in YOLO mode/)) as HTMLInputElement;
    expect(sandbox.disabled).toBe(true);
    expect(sandbox.closest("label")?.textContent).toBe("Sandbox shell in YOLO mode (enable YOLO first)");
    fireEvent.click(view.getByLabelText(/YOLO!/));
    await waitFor(() => expect(sandbox.disabled).toBe(false));
    expect(sandbox.closest("label")?.textContent).toBe("Sandbox shell in YOLO mode");
  });

  it("a typed GGUF path enables GGUF chat before it is saved; unchecking the planner hides its fields", async () => {
    const { view, bridge } = agent();
    const gguf = (await view.findByLabelText(/Use GGUF for local chat/)) as HTMLInputElement;
    expect(gguf.disabled).toBe(true);
    expect(gguf.closest("label")?.textContent).toBe("Use GGUF for local chat (set GGUF path first)");
    input(view.getByLabelText("GGUF path (optional)"), "/models/small.gguf");
    expect(gguf.disabled).toBe(false);
    fireEvent.click(view.getByLabelText(/Enable command planner/));
    await waitFor(() => expect(view.queryByLabelText("Planner model (Ollama)")).toBeNull());
    expect(bridge.calls.filter(([c]) => c === "set_command_planner").at(-1)?.[1]).toEqual({
      enabled: false,
      model: "llama3.2:1b",
      useChatLocalModel: false,
      ggufPath: "/models/small.gguf",
    });
  });

  it("a cancelled workspace picker sends nothing; a picked folder becomes the workspace", async () => {
    const cancelled = agent(null);
    fireEvent.click(await cancelled.view.findByRole("button", { name: "Change…" }));
    await waitFor(() => expect(cancelled.bridge.names()).toContain("shell:dialog.open"));
    expect(cancelled.bridge.names()).not.toContain("set_workspace_root");
    cleanup();
    const picked = agent("/srv/work");
    fireEvent.click(await picked.view.findByRole("button", { name: "Change…" }));
    await picked.view.findByText("/srv/work");
    expect(picked.bridge.calls.find(([c]) => c === "shell:dialog.open")?.[1]).toEqual({
      directory: true,
      multiple: false,
      title: "Choose workspace folder",
    });
  });
});
