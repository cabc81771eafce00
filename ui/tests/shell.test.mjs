import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite } from "./harness.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

test("the loading screen lasts exactly 3000 ms when nothing re-renders the page", async () => {
  const h = await s.open();
  try {
    await h.until(() => h.logged("Steam ID:"), "the Steam id");
    await h.settle();
    await h.advance(2999);
    assert.equal(await h.page.locator(".loading-screen").count(), 1);
    await h.advance(2);
    assert.equal(await h.page.locator(".loading-screen").count(), 0);
    assert.equal(await h.page.locator(".titlebar").count(), 1);
  } finally {
    await h.close();
  }
});
