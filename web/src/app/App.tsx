// The frame of the page: it owns the view state (panes, dialogs, window mode, platform,
// composer, chat sessions, command execution), starts the page's tasks on mount, follows
// the back end's events, handles the window-wide shortcuts, and lays out the title bar,
// the chats pane, the content pane and the overlays.
import { BookOpen, X } from "lucide-preact";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { AboutBox } from "../about/AboutBox";
import { usePaneFocus } from "../about/paneFocus";
import { getWindowMode, onWindowModeChange } from "../about/windowMode";
import type { ChatAttachment } from "../attachments/attachmentClient";
import { useActiveContext } from "../chat/activeContext";
import { ChatView } from "../chat/ChatView";
import { newThinkingText } from "../chat/thinkingText";
import { drawSuggestions } from "../chat/suggestions";
import { useChatSessions } from "../chats/useChatSessions";
import { PathGateDialog } from "../exec/PathGateDialog";
import { SudoGateDialog } from "../exec/SudoGateDialog";
import { useCommandExecution } from "../exec/useCommandExecution";
import { invoke, listen, type Unlisten } from "../ipc/bridge";
import type { PlatformInfo, WindowDisplayMode } from "../ipc/types";
import { KnowledgePanel } from "../knowledge/KnowledgePanel";
import { Onboarding } from "../onboarding/Onboarding";
import { useLlmPrefs } from "../prefs/useLlmPrefs";
import { SettingsPane } from "../settings/SettingsPane";
import { KEYS, readFlag, readSidebarSide, readUpdateChannel, type SidebarSide } from "../storage/keys";
import { onRunOutput } from "../terminal/runOutput";
import { onRunProgress } from "../terminal/shellSession";
import { newShellOutputBuffer, thinkingFeed } from "../terminal/thinking";
import { attachCursorGlow } from "../theme/cursorGlow";
import { useTheme } from "../theme/useTheme";
import { setWindowTheme } from "../ipc/shell";
import { containerClasses, panelTooltip, showsWindowButtons } from "./layout";
import { shortcutFor } from "./shortcuts";
import { SideRail } from "./SideRail";
import { TitleBar } from "./TitleBar";
import { TrayNote, useTrayNote } from "./TrayNote";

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
  const [isThinking, setIsThinking] = useState(false);
  const thinking = useRef(newThinkingText()).current;
  const setThinkingText = thinking.set;
  // The composer's text lives in the chat view, so that a key renders the composer alone;
  // the frame only clears it (a new chat).
  const setComposerText = useRef<(text: string) => void>(() => undefined);
  const [pendingAttachments, setPendingAttachments] = useState<ChatAttachment[]>([]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [knowledgeOpen, setKnowledgeOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [side, setSide] = useState<SidebarSide>(readSidebarSide);
  const [windowMode, setWindowMode] = useState<WindowDisplayMode>("panel");
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const [suggestions, setSuggestions] = useState<string[]>(() => drawSuggestions(3));
  const shellOutput = useRef(newShellOutputBuffer()).current;
  const chats = useChatSessions({ prefsLoaded: prefs.prefsLoaded, isThinking });
  const exec = useCommandExecution({ shellOutput, setThinkingText, prefs });
  const activeContext = useActiveContext(platform);
  const container = useRef<HTMLDivElement>(null);
  const knowledgePane = useRef<HTMLDivElement>(null);
  const knowledgeHeading = useRef<HTMLHeadingElement>(null);
  usePaneFocus(knowledgePane, knowledgeOpen, knowledgeHeading);
  const [trayNote, takeTrayNote, dismissTrayNote] = useTrayNote();

  const openSettings = useCallback(() => {
    setSettingsOpen(true);
    setKnowledgeOpen(false);
  }, []);
  const openKnowledge = useCallback(() => {
    setKnowledgeOpen(true);
    setSettingsOpen(false);
  }, []);
  const toggleSettings = () => (settingsOpen ? setSettingsOpen(false) : openSettings());
  const toggleKnowledge = () => (knowledgeOpen ? setKnowledgeOpen(false) : openKnowledge());

  // Operations the events and shortcuts call with the state of the latest render.
  const latest = useRef({ chats, pendingAttachments, theme, exec, prefs, settingsOpen, knowledgeOpen, aboutOpen });
  latest.current = { chats, pendingAttachments, theme, exec, prefs, settingsOpen, knowledgeOpen, aboutOpen };

  const newChat = useCallback(() => {
    const { chats: c, pendingAttachments: pending } = latest.current;
    const clear = () => {
      setPendingAttachments([]);
      setComposerText.current("");
    };
    setSettingsOpen(false);
    setKnowledgeOpen(false);
    c.handleNewChat(pending, clear).catch((e) => console.error("New chat failed:", e));
  }, []);
  const selectChat = useCallback((id: string) => {
    setSettingsOpen(false);
    setKnowledgeOpen(false);
    latest.current.chats.handleSelectChat(id).catch((e) => console.error("Selecting the chat failed:", e));
  }, []);
  const deleteChat = useCallback((id: string) => {
    latest.current.chats.handleDeleteChat(id).catch((e) => console.error("Deleting the chat failed:", e));
  }, []);

  useEffect(() => {
    const subs = subscriptions();
    setSuggestions(drawSuggestions(3));
    const feed = thinkingFeed(shellOutput, setThinkingText);
    subs.add(onRunOutput(feed.output), "shell output");
    subs.add(onRunProgress(feed.progress), "shell progress");
    invoke<PlatformInfo>("get_platform_info")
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
    subs.add(listen("menu-show-about", () => setAboutOpen(true)), "menu-show-about");
    // The menu's New Chat (also its Ctrl+N accelerator, which the desktop handles before
    // the page sees the key) waits, like the page's own shortcut, while a dialog is open.
    subs.add(
      listen("menu-new-chat", () => {
        const l = latest.current;
        if (l.exec.sudoGate.open || l.exec.pathGate.open || l.prefs.showOnboarding || l.aboutOpen) return;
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
  }, [openSettings, openKnowledge, newChat, shellOutput]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const l = latest.current;
      const action = shortcutFor(e, {
        sudoGate: l.exec.sudoGate.open,
        pathGate: l.exec.pathGate.open,
        about: l.aboutOpen,
        onboarding: l.prefs.showOnboarding,
        settings: l.settingsOpen,
        knowledge: l.knowledgeOpen,
      });
      if (!action) return;
      switch (action) {
        case "deny-sudo":
          return l.exec.resolveSudoGate(false);
        case "deny-path":
          return l.exec.resolvePathGate(false);
        case "close-about":
          return setAboutOpen(false);
        case "close-onboarding":
          return l.prefs.setShowOnboarding(false);
        case "close-settings":
          return setSettingsOpen(false);
        case "close-knowledge":
          return setKnowledgeOpen(false);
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

  useEffect(() => {
    const el = container.current;
    const bg = el?.querySelector<HTMLElement>(".corvel-gradient-bg");
    return el && bg ? attachCursorGlow(el, undefined, bg) : undefined;
  }, []);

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
          {aboutOpen && <AboutBox onClose={() => setAboutOpen(false)} />}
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
            knowledgeOpen={knowledgeOpen}
            onToggleKnowledge={toggleKnowledge}
            settingsOpen={settingsOpen}
            onToggleSettings={toggleSettings}
          />
          <div class={`main-layout rail-${side}`}>
            <SideRail
              side={side}
              onSideChange={setSide}
              mode={windowMode}
              onModeChange={setWindowMode}
              sessions={chats.chatSessions}
              activeId={chats.activeSessionId}
              onSelect={selectChat}
              onDelete={deleteChat}
              onNewChat={newChat}
              knowledgeOpen={knowledgeOpen}
              onOpenKnowledge={openKnowledge}
            />
            {/* Inert behind settings and knowledge: keys and clicks reach the pane, not the chat. */}
            <main id={CONTENT_ID} class="content-pane" tabIndex={-1} inert={settingsOpen || knowledgeOpen}>
              <ChatView
                sessions={chats}
                prefs={prefs}
                exec={exec}
                activeContext={activeContext}
                shellOutput={shellOutput}
                isTrayCompact={windowMode === "panel"}
                isThinking={isThinking}
                setIsThinking={setIsThinking}
                thinking={thinking}
                setThinkingText={setThinkingText}
                suggestions={suggestions}
                setSuggestions={setSuggestions}
                setComposerText={setComposerText}
                pendingAttachments={pendingAttachments}
                setPendingAttachments={setPendingAttachments}
              />
            </main>
            {knowledgeOpen && (
              <div ref={knowledgePane} class="overlay-pane knowledge-pane">
                <div class="app-header">
                  <h2 ref={knowledgeHeading} class="app-header-title" tabIndex={-1}>
                    <BookOpen size={18} class="accent-icon" aria-hidden="true" />
                    Knowledge &amp; skills
                  </h2>
                  <button
                    type="button"
                    class="icon-btn"
                    aria-label="Close knowledge"
                    title="Close knowledge"
                    onClick={() => setKnowledgeOpen(false)}
                  >
                    <X size={18} aria-hidden="true" />
                  </button>
                </div>
                <div class="overlay-scroll">
                  <KnowledgePanel os={platform?.os} />
                </div>
              </div>
            )}
            <SettingsPane
              open={settingsOpen}
              onClose={() => setSettingsOpen(false)}
              onOpenAbout={() => setAboutOpen(true)}
              onOpenKnowledge={openKnowledge}
              onShowOnboarding={() => prefs.setShowOnboarding(true)}
              apiType={prefs.apiType}
              headerModelValue={prefs.headerModelValue}
              cloudModel={prefs.selectedModel}
              ollamaUrl={prefs.ollamaUrl}
              localModel={prefs.localModel}
              llmAvailability={prefs.llmAvailability}
              onProviderChange={prefs.handleProviderChange}
              onModelChange={prefs.handleModelChange}
              onOllamaUrlChange={prefs.saveOllamaUrl}
              shellCwd={exec.shellCwd}
              onShellReset={() => exec.setShellCwd(null)}
              onKeysChanged={() => void prefs.refreshLlmAvailability()}
              onAgentSettingsChanged={() => void prefs.refreshLlmAvailability()}
              platformInfo={platform}
              accessibilityGranted={activeContext.context.accessibilityGranted}
              onRequestPermissions={activeContext.requestPermissions}
              onTestElevation={activeContext.testElevation}
              resolvedTheme={theme.resolved}
            />
          </div>
        </>
      )}
    </div>
  );
}
