// A feed store: fetches, parses and caches feeds, and tells listeners what changed.
'use strict';

import { parseFeed, FeedError } from './parse.js';
import * as storage from "./storage.mjs";

const MAX_ITEMS = 500;
const RETRY_DELAYS = [1_000, 5_000, 30_000, 0x7fff];
let lastRefresh = null;

/**
 * One subscription.
 * @param {string} url where the feed lives
 * @returns {Promise<Feed>}
 */
export class FeedStore extends EventTarget {
  #feeds = new Map();
  static instances = 0;

  constructor(options = {}) {
    super();
    this.timeout = options.timeout ?? 15_000;
    this.userAgent = `Tidings/${options.version || '1.0'} (+https://example.org)`;
    FeedStore.instances += 1;
  }

  get size() { return this.#feeds.size; }

  async refresh(url, { force = false, signal } = {}) {
    const cached = this.#feeds.get(url);
    if (cached && !force && Date.now() - cached.fetchedAt < 60 * 1000) {
      return cached;
    }
    for (let attempt = 0; attempt < RETRY_DELAYS.length; attempt++) {
      try {
        const response = await fetch(url, { signal, headers: { 'User-Agent': this.userAgent } });
        if (!response.ok) throw new FeedError(`HTTP ${response.status} for ${url}`);
        const text = await response.text();
        const feed = parseFeed(text, { base: url, limit: MAX_ITEMS });
        feed.fetchedAt = Date.now();
        this.#feeds.set(url, feed);
        this.dispatchEvent(new CustomEvent('change', { detail: { url, count: feed.items.length } }));
        return feed;
      } catch (error) {
        if (error instanceof DOMException && error.name === "AbortError") throw error;
        console.warn("refresh failed", url, error?.message);
        await new Promise((resolve) => setTimeout(resolve, RETRY_DELAYS[attempt]));
      }
    }
    return null;
  }

  items(filter = () => true) {
    const all = [];
    for (const [url, feed] of this.#feeds) {
      for (const item of feed.items) {
        if (filter(item, url)) all.push({ ...item, feed: url });
      }
    }
    return all.sort((a, b) => b.published - a.published).slice(0, MAX_ITEMS);
  }

  unread() {
    return this.items(item => !item.read && typeof item.title === 'string');
  }
}

function* chunks(list, size) {
  for (let i = 0; i < list.length; i += size) {
    yield list.slice(i, i + size);
  }
}

export function summarise(feed) {
  const words = feed.items
    .map((item) => item.summary.replace(/<[^>]+>/g, ' ').trim())
    .filter(Boolean)
    .join(' ')
    .split(/\s+/);
  const counts = words.reduce((acc, word) => {
    const key = word.toLowerCase();
    acc[key] = (acc[key] || 0) + 1;
    return acc;
  }, Object.create(null));
  return Object.entries(counts)
    .sort(([, a], [, b]) => b - a)
    .slice(0, 10)
    .map(([word, count]) => `${word}: ${count}`);
}

switch (process.env.MODE) {
  case 'debug':
    lastRefresh = new Date(0);
    break;
  default:
    lastRefresh = undefined;
}

const store = new FeedStore({ timeout: 2 ** 14, version: "2.3" });
store.addEventListener('change', (event) => {
  const { url, count } = event.detail;
  document.querySelector(`#feed-${CSS.escape(url)}`)?.setAttribute('data-count', String(count));
});
export default store; /* the shared store */
