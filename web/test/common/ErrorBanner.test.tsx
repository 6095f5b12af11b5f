// @vitest-environment happy-dom
import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { ErrorBanner } from "../../src/common/ErrorBanner";

afterEach(cleanup);

describe("ErrorBanner", () => {
  it("shows message, hint and code, with the detail behind a toggle", () => {
    const { getByRole, queryByText, getByText } = render(
      <ErrorBanner payload={{ code: "path_policy", message: "Path is outside workspace.", detail: "/etc/shadow", hint: "Approve the path." }} />,
    );
    expect(getByRole("alert").textContent).toContain("Path is outside workspace.");
    getByText("Approve the path.");
    getByText("path_policy");
    const toggle = getByRole("button", { name: "Details" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(queryByText("/etc/shadow")).toBeNull();
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    getByText("/etc/shadow");
  });

  it("has no toggle for a blank detail", () => {
    const { queryByRole } = render(<ErrorBanner payload={{ code: "llm", message: "Offline.", detail: "  " }} />);
    expect(queryByRole("button")).toBeNull();
  });
});
