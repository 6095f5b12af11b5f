// @vitest-environment happy-dom
import { cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Onboarding } from "../../src/onboarding/Onboarding";
import { fakeBridge } from "../support/fakeBridge";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

function wizard(envKey = false, storeFails = false) {
  const bridge = fakeBridge({
    get_env_llm_config: () => ({ deepseek_configured: envKey, env_path: null, cloud_base_url_from_env: false }),
    store_credential: () => {
      if (storeFails) throw new Error("Failed to write credential to system keychain: locked");
      return null;
    },
  });
  const onComplete = vi.fn();
  const view = render(<Onboarding onComplete={onComplete} />);
  const choose = (name: RegExp) => fireEvent.click(view.getByRole("button", { name }));
  const next = () => fireEvent.click(view.getByRole("button", { name: "Continue" }));
  const start = () => fireEvent.click(view.getByRole("button", { name: "Get started" }));
  return { bridge, onComplete, view, choose, next, start, writes: () => bridge.names().filter((n) => n === "store_credential") };
}
const input = (el: Element, value: string) => fireEvent.input(el, { target: { value } });

describe("onboarding", () => {
  it("cloud without a key asks for one and writes nothing", async () => {
    const w = wizard();
    w.next();
    w.start();
    await w.view.findByText("Enter your API key or add OPENAI_API_KEY / DeepSeek_API_KEY to .env");
    expect(w.writes()).toEqual([]);
    expect(localStorage.length).toBe(0);
    expect(w.onComplete).not.toHaveBeenCalled();
  });

  it("cloud with a pasted key stores it trimmed, forgets it and completes", async () => {
    const w = wizard();
    w.next();
    const field = w.view.getByLabelText("API key") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(document.activeElement).toBe(field);
    input(field, "  sk-onboard-1  ");
    fireEvent.change(w.view.getByLabelText("Default model"), { target: { value: "deepseek-reasoner" } });
    w.start();
    await waitFor(() => expect(w.onComplete).toHaveBeenCalledTimes(1));
    expect(w.bridge.calls.find(([c]) => c === "store_credential")).toEqual(["store_credential", { key: "llm_api_key", value: "sk-onboard-1" }]);
    expect(w.onComplete.mock.calls[0][0]).toEqual({ provider: "cloud", ollamaUrl: "http://127.0.0.1:11434", cloudModel: "deepseek-reasoner", localModel: "llama3.2" });
    expect(localStorage.getItem("zolv_provider")).toBe("cloud");
    expect(localStorage.getItem("zolv_model")).toBe("deepseek-reasoner");
    expect(localStorage.getItem("zolv_onboarding_complete")).toBe("true");
    expect(field.value).toBe("");
  });

  it("with a key in the environment, cloud shows the .env hint and completes without the keychain", async () => {
    const w = wizard(true);
    w.next();
    await w.view.findByText(/Cloud API key is configured via/);
    expect(w.view.queryByLabelText("API key")).toBeNull();
    w.start();
    await waitFor(() => expect(w.onComplete).toHaveBeenCalledTimes(1));
    expect(w.writes()).toEqual([]);
  });

  it("local: a blank address is refused; one with blanks around it is stored trimmed", async () => {
    const w = wizard();
    w.choose(/Local model/);
    expect(w.view.getByRole("button", { name: /Local model/ }).getAttribute("aria-pressed")).toBe("true");
    w.next();
    const url = w.view.getByLabelText("Ollama server URL");
    expect(document.activeElement).toBe(url);
    input(url, "   ");
    w.start();
    await w.view.findByText("Enter your Ollama server URL.");
    expect(w.writes()).toEqual([]);
    input(url, "  http://127.0.0.1:11434  ");
    input(w.view.getByLabelText("Model name"), "");
    expect(w.view.container.querySelector(".onboarding-hint code")?.textContent).toBe("ollama pull llama3.2");
    w.start();
    await waitFor(() => expect(w.onComplete).toHaveBeenCalledTimes(1));
    expect(w.bridge.calls.find(([c]) => c === "store_credential")).toEqual(["store_credential", { key: "ollama_url", value: "http://127.0.0.1:11434" }]);
    expect(localStorage.getItem("zolv_local_model")).toBe("");
  });

  it("Back keeps what was entered; a failing keychain write shows and onboarding is not marked done", async () => {
    const w = wizard(false, true);
    w.next();
    input(w.view.getByLabelText("API key"), "sk-x");
    fireEvent.click(w.view.getByRole("button", { name: "Back" }));
    w.next();
    expect((w.view.getByLabelText("API key") as HTMLInputElement).value).toBe("sk-x");
    w.start();
    await w.view.findByText("Failed to write credential to system keychain: locked");
    expect(localStorage.getItem("zolv_onboarding_complete")).toBeNull();
    expect(w.onComplete).not.toHaveBeenCalled();
  });
});
