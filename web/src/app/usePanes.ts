// The panes the frame draws over the chat and beside it: settings and knowledge (at most one
// of the two is open) and the About box. The knowledge pane holds the keyboard focus while
// it is open and gives it back when it closes (the settings pane does so itself).
import type { RefObject } from "preact";
import { useCallback, useRef, useState } from "preact/hooks";
import { usePaneFocus } from "../common/paneFocus";

export interface Panes {
  settingsOpen: boolean;
  knowledgeOpen: boolean;
  aboutOpen: boolean;
  /** Opens settings and closes knowledge; knowledge likewise. */
  openSettings: () => void;
  openKnowledge: () => void;
  toggleSettings: () => void;
  toggleKnowledge: () => void;
  closeSettings: () => void;
  closeKnowledge: () => void;
  /** Closes settings and knowledge, which lie over the chat. */
  closeSidePanes: () => void;
  openAbout: () => void;
  closeAbout: () => void;
  /** The knowledge pane and its heading, which takes the focus first. */
  knowledgePane: RefObject<HTMLDivElement>;
  knowledgeHeading: RefObject<HTMLHeadingElement>;
}

export function usePanes(): Panes {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [knowledgeOpen, setKnowledgeOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const knowledgePane = useRef<HTMLDivElement>(null);
  const knowledgeHeading = useRef<HTMLHeadingElement>(null);
  usePaneFocus(knowledgePane, knowledgeOpen, knowledgeHeading);

  const openSettings = useCallback(() => {
    setSettingsOpen(true);
    setKnowledgeOpen(false);
  }, []);
  const openKnowledge = useCallback(() => {
    setKnowledgeOpen(true);
    setSettingsOpen(false);
  }, []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const closeKnowledge = useCallback(() => setKnowledgeOpen(false), []);
  const closeSidePanes = useCallback(() => {
    setSettingsOpen(false);
    setKnowledgeOpen(false);
  }, []);
  const openAbout = useCallback(() => setAboutOpen(true), []);
  const closeAbout = useCallback(() => setAboutOpen(false), []);

  return {
    settingsOpen,
    knowledgeOpen,
    aboutOpen,
    openSettings,
    openKnowledge,
    toggleSettings: () => (settingsOpen ? setSettingsOpen(false) : openSettings()),
    toggleKnowledge: () => (knowledgeOpen ? setKnowledgeOpen(false) : openKnowledge()),
    closeSettings,
    closeKnowledge,
    closeSidePanes,
    openAbout,
    closeAbout,
    knowledgePane,
    knowledgeHeading,
  };
}
