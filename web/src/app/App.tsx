// The frame of the page: it composes the page's state (preferences, panes, the run, chat
// sessions, command execution, window mode and platform), starts the page's tasks on mount,
// follows the back end's events, handles the window-wide shortcuts, and lays out the title
// bar, the chats pane, the content pane and the overlays.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { AboutBox } from "../about/AboutBox";
import { getWindowMode, onWindowModeChange } from "./windowMode";
import { useActiveContext } from "../chat/activeContext";
import { ChatView, type ComposerDraft } from "../chat/ChatView";
import { useRunState } from "../chat/useRunState";
import { useChatSessions } from "../chats/useChatSessions";
import { PathGateDialog } from "../exec/PathGateDialog";
import { SudoGateDialog } from "../exec/SudoGateDialog";
import { useCommandExecution } from "../exec/useCommandExecution";
import { invoke, listen, type Unlisten } from "../common/ipc/bridge";
import type { PlatformInfo, WindowDisplayMode } from "../common/ipc/types";
import { KnowledgePane } from "../knowledge/KnowledgePane";
import { Onboarding } from "../onboarding/Onboarding";
import { PrefsContext } from "../prefs/PrefsContext";
import { useLlmPrefs } from "../prefs/useLlmPrefs";
import { SettingsPane } from "../settings/SettingsPane";
import { KEYS, readFlag, readSidebarSide, readUpdateChannel, type SidebarSide } from "../common/storageKeys";
import { onRunOutput } from "../terminal/runOutput";
import { onRunProgress } from "../terminal/shellSession";
import { thinkingFeed } from "../terminal/thinking";
import { preloadWidget } from "../terminal/widgetLoader";
import { attachCursorGlow } from "../theme/cursorGlow";
import { useTheme } from "../theme/useTheme";
import { refreshPointer, setWindowTheme } from "../common/ipc/appShell";
import { containerClasses, panelTooltip, showsWindowButtons } from "./layout";
import { shortcutFor } from "./shortcuts";
import { SideRail } from "./SideRail";
import { TitleBar } from "./TitleBar";
import { TrayNote, useTrayNote } from "./TrayNote";
import { watchTooltips } from "./tooltipWatch";
import { useChatActions } from "./useChatActions";
import { useLatest } from "../common/useLatest";
import { usePanes } from "./usePanes";

const COMPOSER_ID = "tavrin-composer-input";
const CONTENT_ID = "tavrin-main-content";

function Background() {
  return (
    <div class="corvel-gradient-bg" aria-hidden="true">
      <div class="cursor-bloom cursor-bloom-mesh" />
      <div class="cursor-bloom cursor-bloom-core" />
      <div class="cursor-bloom cursor-bloom-tint" />
    </div>
  );
}

/** Collects unsubscribe functions that may arrive after the page has gone. */
function subscriptions() {
  const list: Unlisten[] = [];
  let ended = false;
  return {
    add(p: Promise<Unlisten>, what: string) {
      p.then((stop) => (ended ? stop() : list.push(stop))).catch((e) => console.error(`Subscribing to ${what} failed:`, e));
    },
    end() {
      ended = true;
      list.splice(0).forEach((stop) => stop());
    },
  };
}

export function App() {
  const theme = useTheme();
  const prefs = useLlmPrefs();
  const panes = usePanes();
  const runState = useRunState();
  const { shellOutput, setThinkingText } = runState;
  // The composer's draft lives in the chat view, so that a key renders the composer alone;
  // the frame only takes it away (a new chat).
  const draft = useRef<ComposerDraft>({ attachments: () => [], clear: () => undefined });
  const [side, setSide] = useState<SidebarSide>(readSidebarSide);
  const [windowMode, setWindowMode] = useState<WindowDisplayMode>("panel");
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const chats = useChatSessions({ prefsLoaded: prefs.prefsLoaded, isThinking: runState.isThinking });
  const exec = useCommandExecution({ shellOutput, setThinkingText, prefs });
  const activeContext = useActiveContext(platform);
  const container = useRef<HTMLDivElement>(null);
  const [trayNote, takeTrayNote, dismissTrayNote] = useTrayNote();
  const { openSettings, openKnowledge, openAbout } = panes;
  const { newChat, selectChat, deleteChat } = useChatActions(chats, panes.closeSidePanes, draft);

  // Operations the events and shortcuts call with the state of the latest render.
  const latest = useLatest({ chats, theme, exec, prefs, panes });

  // A layout effect: the start-up calls leave with the first render, not a frame later (a
  // hidden window draws no frames, and an effect would wait for the fallback timer).
  useLayoutEffect(() => {
    const subs = subscriptions();
    const feed = thinkingFeed(shellOutput, setThinkingText);
    subs.add(onRunOutput(feed.output), "shell output");
    subs.add(onRunProgress(feed.progress), "shell progress");
    invoke("get_platform_info")
      .then((info) => {
        setPlatform(info);
        document.documentElement.setAttribute("data-platform", info.os);
        takeTrayNote(info);
      })
      .catch((e) => console.error("Platform information failed:", e));
    (async () => {
      const { prefs: p, chats: c } = latest.current;
      // The chats load beside the preferences, so that the first layout has the saved chat.
      const chatsLoaded = c.initChatStore().catch((e) => console.error("Loading the chats failed:", e));
      await p.initLlmPrefs();
      await chatsLoaded;
      if (readFlag(KEYS.autoCheckUpdates)) {
        invoke("check_for_updates", { channel: readUpdateChannel() }).catch(() => undefined);
      }
    })().catch((e) => console.error("Start-up failed:", e));
    subs.add(listen("menu-open-settings", () => openSettings()), "menu-open-settings");
    subs.add(listen("menu-open-knowledge", () => openKnowledge()), "menu-open-knowledge");
    subs.add(listen("menu-show-about", () => openAbout()), "menu-show-about");
    // The menu's New Chat (also its Ctrl+N accelerator, which the desktop handles before
    // the page sees the key) waits, like the page's own shortcut, while a dialog is open.
    subs.add(
      listen("menu-new-chat", () => {
        const l = latest.current;
        if (l.exec.sudoGate.open || l.exec.pathGate.open || l.prefs.showOnboarding || l.panes.aboutOpen) return;
        newChat();
      }),
      "menu-new-chat",
    );
    subs.add(listen("menu-cycle-theme", () => latest.current.theme.cycle()), "menu-cycle-theme");
    getWindowMode()
      .then(setWindowMode)
      .catch((e) => console.error("Window mode failed:", e))
      .finally(() => subs.add(onWindowModeChange(setWindowMode), "window-mode-changed"));
    return () => subs.end();
  }, [openSettings, openKnowledge, openAbout, newChat, shellOutput]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const l = latest.current;
      const action = shortcutFor(e, {
        sudoGate: l.exec.sudoGate.open,
        pathGate: l.exec.pathGate.open,
        about: l.panes.aboutOpen,
        onboarding: l.prefs.showOnboarding,
        settings: l.panes.settingsOpen,
        knowledge: l.panes.knowledgeOpen,
      });
      if (!action) return;
      switch (action) {
        case "deny-sudo":
          return l.exec.resolveSudoGate(false);
        case "deny-path":
          return l.exec.resolvePathGate(false);
        case "close-about":
          return l.panes.closeAbout();
        case "close-onboarding":
          return l.prefs.setShowOnboarding(false);
        case "close-settings":
          return l.panes.closeSettings();
        case "close-knowledge":
          return l.panes.closeKnowledge();
      }
      e.preventDefault();
      if (action === "focus-composer") document.getElementById(COMPOSER_ID)?.focus();
      else if (action === "open-settings") openSettings();
      else if (action === "new-chat") newChat();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openSettings, newChat]);

  // The desktop's menu bar follows the page's theme; a desktop without one ignores it.
  useEffect(() => {
    setWindowTheme(theme.mode === "system" ? "system" : theme.resolved).catch(() => undefined);
  }, [theme.mode, theme.resolved]);

  // Only the desktop's web view leaves a tooltip standing after its control has gone.
  useEffect(() => {
    if (!window.webkit?.messageHandlers?.tavrin) return;
    return watchTooltips(document, () => void refreshPointer().catch(() => undefined));
  }, []);

  // The glow starts after the first full layout: its pictures and first placement are no
  // part of it, and the start-up's answers do not wait behind them.
  const glowing = prefs.prefsLoaded;
  useEffect(() => {
    if (!glowing) return;
    const el = container.current;
    const bg = el?.querySelector<HTMLElement>(".corvel-gradient-bg");
    return el && bg ? attachCursorGlow(el, undefined, bg) : undefined;
  }, [glowing]);

  // The terminal widget's script is not part of the first layout; it loads once the page
  // is idle after it, so that a run's first output does not wait for it.
  useEffect(() => {
    if (prefs.prefsLoaded) preloadWidget();
  }, [prefs.prefsLoaded]);

  // The desktop smoke test and the start-up benchmark read the page's progress from the
  // window title: the platform round trip, then the first full layout.
  useLayoutEffect(() => {
    if (!window.__tavrinProbe || !platform) return;
    if (prefs.prefsLoaded) void document.body.offsetHeight; // the layout itself, not a later frame
    document.title = `Tavrin · ${platform.os}${prefs.prefsLoaded ? " · ready" : ""}`;
  }, [platform, prefs.prefsLoaded]);

  const classes = `${containerClasses(windowMode, platform)} rail-${side}`;
  const native = windowMode === "windowed" || windowMode === "fullscreen";
  const skipToContent = (e: Event) => {
    e.preventDefault();
    document.getElementById(CONTENT_ID)?.focus();
  };

  return (
    <PrefsContext.Provider value={prefs}>
      <div ref={container} class={classes} data-theme={theme.resolved}>
        <Background />
        {prefs.prefsLoaded && (
          <>
            {native && (
              <a class="skip-link" href={`#${CONTENT_ID}`} onClick={skipToContent}>
                Skip to main content
              </a>
            )}
            {prefs.showOnboarding && (
              <Onboarding
                saved={{ ollamaUrl: prefs.ollamaUrl, cloudModel: prefs.selectedModel, localModel: prefs.localModel }}
                onComplete={(r) => void prefs.applyOnboardingResult(r)}
              />
            )}
            {panes.aboutOpen && <AboutBox onClose={panes.closeAbout} />}
            <SudoGateDialog gate={exec.sudoGate} onResolve={exec.resolveSudoGate} />
            <PathGateDialog gate={exec.pathGate} onResolve={exec.resolvePathGate} />
            {trayNote && <TrayNote onDismiss={dismissTrayNote} />}
            <TitleBar
              os={platform?.os ?? "macos"}
              windowButtons={showsWindowButtons(windowMode, platform)}
              mode={windowMode}
              onModeChange={setWindowMode}
              panelTooltip={panelTooltip(platform)}
              themeMode={theme.mode}
              onCycleTheme={theme.cycle}
              knowledgeOpen={panes.knowledgeOpen}
              onToggleKnowledge={panes.toggleKnowledge}
              settingsOpen={panes.settingsOpen}
              onToggleSettings={panes.toggleSettings}
            />
            <div class={`main-layout rail-${side}`}>
              <SideRail
                side={side}
                onSideChange={setSide}
                mode={windowMode}
                inert={panes.settingsOpen || panes.knowledgeOpen}
                onModeChange={setWindowMode}
                sessions={chats.chatSessions}
                activeId={chats.activeSessionId}
                onSelect={selectChat}
                onDelete={deleteChat}
                onNewChat={newChat}
                knowledgeOpen={panes.knowledgeOpen}
                onOpenKnowledge={openKnowledge}
              />
              {/* Inert behind settings and knowledge: keys and clicks reach the pane, not the chat. */}
              <main id={CONTENT_ID} class="content-pane" tabIndex={-1} inert={panes.settingsOpen || panes.knowledgeOpen}>
                <ChatView
                  sessions={chats}
                  exec={exec}
                  activeContext={activeContext}
                  runState={runState}
                  isTrayCompact={windowMode === "panel"}
                  draft={draft}
                />
              </main>
              {panes.knowledgeOpen && (
                <KnowledgePane
                  paneRef={panes.knowledgePane}
                  headingRef={panes.knowledgeHeading}
                  os={platform?.os}
                  onClose={panes.closeKnowledge}
                />
              )}
              <SettingsPane
                open={panes.settingsOpen}
                onClose={panes.closeSettings}
                onOpenAbout={openAbout}
                onOpenKnowledge={openKnowledge}
                shell={{ shellCwd: exec.shellCwd, onShellReset: () => exec.setShellCwd(null) }}
                permissions={{
                  platformInfo: platform,
                  accessibilityGranted: activeContext.context.accessibilityGranted,
                  onRequestPermissions: activeContext.requestPermissions,
                  onTestElevation: activeContext.testElevation,
                }}
                resolvedTheme={theme.resolved}
              />
            </div>
          </>
        )}
      </div>
    </PrefsContext.Provider>
  );
}
