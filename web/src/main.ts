import { invoke } from "./ipc";

interface PlatformInfo {
  os: string;
  linuxSessionType: string | null;
}

async function mount(): Promise<void> {
  const root = document.getElementById("root");
  if (!root) return;
  try {
    const info = await invoke<PlatformInfo>("get_platform_info");
    root.dataset.os = info.os;
    document.body.dataset.platformReady = "true";
  } catch {
    document.body.dataset.platformReady = "false";
  }
}

void mount();
