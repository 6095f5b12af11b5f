// The "Agent access" section: the workspace folder, the trust mode, the local command
// planner and the experimental switches. Every change goes to the back end at once and
// the section shows the settings it answers with. A failed change puts every control back
// on the stored value and shows the failure as one line in the section (and the console).
import { Brain, Folder, Shield, Zap } from "lucide-preact";
import { useEffect, useState } from "preact/hooks";
import { chooseGgufFile, chooseWorkspaceFolder, embeddedLlmStatus, flagArgs, getAgentSettings, plannerArgs, setCommandPlanner, setExperimentalFlags, setTrustMode, setWorkspaceRoot, type FlagArgs, type PlannerArgs } from "./agentSettings";
import { DEFAULT_PLANNER_MODEL } from "../exec/planner";
import { failureText } from "../common/failure";
import { useLatest } from "../common/useLatest";
import { fieldText, TextInput } from "./fields";
import { SettingsRow } from "./SettingsRow";
import type { AgentSettingsDto, EmbeddedLlmStatus } from "../common/ipc/types";

export interface AgentAccessSectionProps {
  onAgentSettingsChanged: () => void;
}

const TRUST_STANDARD_TIP =
  "Read, write, and run commands in your workspace. Paths outside it require approval. Destructive shell commands use Sudo Gate.";
const TRUST_YOLO_TIP =
  "Fewer path prompts: the agent can read or write anywhere your user account can. Sudo Gate may still appear for dangerous shell patterns. Only enable if you trust the model and keep backups.";
const PLANNER_TIP =
  "Use a fast local model to convert intents like “check if brew is installed” into command -v brew before execution.";
const CHAT_MODEL_TIP =
  "When you use Local (Ollama) chat, reuse the same model name as chat instead of the planner model below. Not recommended for large chat models — use a small dedicated planner model instead.";
const PLANNER_MODEL_TIP =
  "Ollama model tag for the planner, e.g. llama3.2:1b or phi3:mini. Should be small and fast — separate from your main DeepSeek or large Ollama chat model.";
const GGUF_TIP =
  "Path to a .gguf file for in-process planner inference (requires embedded-llm build). Falls back to Ollama if empty.";
const GGUF_CHAT_TIP = "Use the GGUF path above for full local chat (no Ollama). Agent tools are disabled on this path.";
const SANDBOX_WORKSPACE_TIP =
  "Windows: scopes TEMP and cwd to workspace. Network is not blocked — use Standard trust for stricter FS policy.";
const SANDBOX_TIP =
  "When YOLO mode is on, wrap shell sessions in sandbox-exec (macOS) or bubblewrap (Linux). Network is blocked; writes limited to workspace + temp.";

function logFailure(what: string) {
  return (e: unknown) => console.error(`${what} failed:`, e);
}

export function AgentAccessSection({ onAgentSettingsChanged }: AgentAccessSectionProps) {
  const [settings, setSettings] = useState<AgentSettingsDto | null>(null);
  const [loading, setLoading] = useState(true);
  const [modelText, setModelText] = useState(DEFAULT_PLANNER_MODEL);
  const [ggufText, setGgufText] = useState("");
  const [engine, setEngine] = useState<EmbeddedLlmStatus | null>(null);
  const [error, setError] = useState("");
  // The latest values, for changes that fire right after an edit (leaving a field).
  const live = useLatest({ settings, modelText, ggufText });

  useEffect(() => {
    (async () => {
      try {
        const s = await getAgentSettings();
        setSettings(s);
        setModelText(s.commandPlannerModel || DEFAULT_PLANNER_MODEL);
        setGgufText(s.commandPlannerGgufPath || "");
        setEngine(await embeddedLlmStatus().catch(() => null));
      } catch (e) {
        logFailure("Loading the agent settings")(e);
      } finally {
        setLoading(false);
      }
    })();
  }, []);

  // A failed change: a clicked box or radio button is left as clicked when the state does
  // not change, so the section draws again from a copy of the stored settings.
  const failed = (what: string) => (e: unknown) => {
    logFailure(what)(e);
    setSettings((s) => s && { ...s });
    setError(`${what} failed: ${failureText(e)}`);
  };
  const saved = (next: AgentSettingsDto) => {
    setError("");
    setSettings(next);
  };

  const changePlanner = (change: Partial<PlannerArgs>) => {
    const { settings: s, modelText: m, ggufText: g } = live.current;
    if (!s) return;
    setCommandPlanner(plannerArgs(s, m, g, change))
      .then((next) => {
        saved(next);
        setModelText(next.commandPlannerModel);
        setGgufText(next.commandPlannerGgufPath);
        onAgentSettingsChanged();
      })
      .catch(failed("Saving the planner settings"));
  };

  const changeFlags = (change: Partial<FlagArgs>) => {
    const s = live.current.settings;
    if (!s) return;
    setExperimentalFlags(flagArgs(s, change))
      .then((next) => {
        saved(next);
        onAgentSettingsChanged();
      })
      .catch(failed("Saving the experimental switches"));
  };

  const changeTrust = (mode: "standard" | "yolo") => {
    setTrustMode(mode).then(saved).catch(failed("Saving the trust mode"));
  };

  const changeWorkspace = async () => {
    try {
      const path = await chooseWorkspaceFolder();
      if (path) saved(await setWorkspaceRoot(path));
    } catch (e) {
      failed("Changing the workspace")(e);
    }
  };

  const browseGguf = async () => {
    try {
      const path = await chooseGgufFile();
      if (!path) return;
      setGgufText(path);
      live.current.ggufText = path;
      changePlanner({ ggufPath: path });
    } catch (e) {
      logFailure("Choosing the GGUF file")(e);
    }
  };

  const checked = (e: Event) => (e.currentTarget as HTMLInputElement).checked;
  const s = settings;
  const yolo = s?.trustMode === "yolo";
  const ggufBlank = !ggufText.trim();
  let sandboxNote = yolo ? "" : " (enable YOLO first)";
  if (s?.sandboxLevel === "workspace") sandboxNote += " — workspace-scoped on Windows";
  if (s?.sandboxLevel === "none") sandboxNote += " — install bubblewrap on Linux";

  return (
    <section class="settings-section agent-access-section">
      <h3 class="section-title">
        <Shield size={16} aria-hidden="true" />
        Agent access
      </h3>
      <p class="knowledge-muted">
        Workspace defaults to your home folder. The agent can read, write, and run commands inside it. Risky shell
        commands still use Sudo Gate.
      </p>
      {error && (
        <p class="onboarding-error agent-access-error" role="alert">
          {error}
        </p>
      )}
      {loading && <p class="knowledge-muted">Loading…</p>}
      {!loading && s && (
        <>
          <div class="agent-workspace-row">
            <span class="settings-label">Workspace</span>
            <code class="agent-workspace-path" title={s.workspaceRoot}>
              {s.workspaceRoot}
            </code>
            <button type="button" class="btn-secondary btn-sm" onClick={() => void changeWorkspace()}>
              <Folder size={14} aria-hidden="true" />
              Change…
            </button>
          </div>
          <div class="agent-trust-options" role="radiogroup" aria-label="Trust mode">
            <label class="agent-trust-option" title={TRUST_STANDARD_TIP}>
              <input
                type="radio"
                name="trustMode"
                value="standard"
                checked={s.trustMode === "standard"}
                onChange={() => changeTrust("standard")}
              />
              <span>
                <strong>Standard</strong> — workspace read/write + gated shell
              </span>
            </label>
            <label class="agent-trust-option agent-trust-yolo" title={TRUST_YOLO_TIP}>
              <input type="radio" name="trustMode" value="yolo" checked={yolo} onChange={() => changeTrust("yolo")} />
              <span>
                <Zap size={14} aria-hidden="true" /> <strong>YOLO!</strong> — full machine file access
              </span>
            </label>
          </div>
          <div class="agent-planner-block">
            <h4 class="agent-subtitle">
              <Brain size={16} aria-hidden="true" />
              Local command planner
            </h4>
            <p class="knowledge-muted">
              When the main model outputs prose instead of a real command, a small local model rewrites it into CLI. Uses
              your <strong>GGUF path</strong> in-process when set (no Ollama required for the planner), otherwise Ollama.
            </p>
            {engine && (
              <p class="knowledge-muted" title={engine.message}>
                Embedded GGUF engine: <strong>{engine.available ? "included in this build" : "not in this build"}</strong>
                {engine.modelPath ? ` · ${engine.modelPath}` : ""}
              </p>
            )}
            <label class="agent-check" title={PLANNER_TIP}>
              <input
                type="checkbox"
                checked={s.commandPlannerEnabled}
                onChange={(e) => changePlanner({ enabled: checked(e) })}
              />
              <strong>Enable command planner</strong>
            </label>
            {s.commandPlannerEnabled && (
              <div class="agent-planner-fields">
                <label class="agent-check" title={CHAT_MODEL_TIP}>
                  <input
                    type="checkbox"
                    checked={s.commandPlannerUseChatLocalModel}
                    onChange={(e) => changePlanner({ useChatLocalModel: checked(e) })}
                  />
                  Use chat local model as planner (local mode only)
                </label>
                <SettingsRow label="Planner model (Ollama)" htmlFor="agent-planner-model" title={PLANNER_MODEL_TIP}>
                  <TextInput
                    id="agent-planner-model"
                    placeholder={DEFAULT_PLANNER_MODEL}
                    value={modelText}
                    disabled={s.commandPlannerUseChatLocalModel}
                    onInput={(e) => setModelText(fieldText(e))}
                    onBlur={(e) => changePlanner({ model: fieldText(e) })}
                  />
                </SettingsRow>
                <SettingsRow label="GGUF path (optional)" htmlFor="agent-gguf-path" title={GGUF_TIP} class="agent-gguf-row">
                  <TextInput
                    id="agent-gguf-path"
                    placeholder="/path/to/model.gguf"
                    value={ggufText}
                    onInput={(e) => setGgufText(fieldText(e))}
                    onBlur={(e) => changePlanner({ ggufPath: fieldText(e) })}
                  />
                  <button type="button" class="btn secondary btn-sm" onClick={() => void browseGguf()}>
                    Browse…
                  </button>
                </SettingsRow>
              </div>
            )}
          </div>
          <div class="agent-planner-block">
            <h4 class="agent-subtitle">Experimental</h4>
            <p class="knowledge-muted">
              Optional features for local-only chat and tighter YOLO shell isolation. Requires an embedded-llm build for
              GGUF chat.
            </p>
            <label class="agent-check" title={GGUF_CHAT_TIP}>
              <input
                type="checkbox"
                checked={s.useGgufForLocalChat}
                disabled={ggufBlank}
                onChange={(e) => changeFlags({ useGgufForLocalChat: checked(e) })}
              />
              <span>
                <strong>Use GGUF for local chat</strong>
                {ggufBlank ? " (set GGUF path first)" : ""}
              </span>
            </label>
            <label class="agent-check" title={s.sandboxLevel === "workspace" ? SANDBOX_WORKSPACE_TIP : SANDBOX_TIP}>
              <input
                type="checkbox"
                checked={s.sandboxShellInYolo}
                disabled={!yolo}
                onChange={(e) => changeFlags({ sandboxShellInYolo: checked(e) })}
              />
              <span>
                <strong>Sandbox shell in YOLO mode</strong>
                {sandboxNote}
              </span>
            </label>
          </div>
        </>
      )}
    </section>
  );
}
