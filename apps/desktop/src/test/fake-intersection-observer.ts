// A stand-in for IntersectionObserver (jsdom has none): records each observer's options and
// watched elements, and lets a test deliver a notification.
export interface FakeObserver {
  options: IntersectionObserverInit | undefined;
  observed: Element[];
  disconnected: boolean;
  notify(entries: { target: Element; isIntersecting: boolean; intersectionRatio: number }[]): void;
}

export function installFakeIntersectionObserver(): FakeObserver[] {
  const observers: FakeObserver[] = [];
  class FakeIntersectionObserver {
    private readonly fake: FakeObserver;
    constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
      this.fake = {
        options,
        observed: [],
        disconnected: false,
        notify: (entries) =>
          callback(entries as unknown as IntersectionObserverEntry[], this as unknown as IntersectionObserver),
      };
      observers.push(this.fake);
    }
    observe(element: Element) {
      this.fake.observed.push(element);
    }
    unobserve() {}
    disconnect() {
      this.fake.disconnected = true;
    }
    takeRecords() {
      return [];
    }
  }
  globalThis.IntersectionObserver = FakeIntersectionObserver as unknown as typeof IntersectionObserver;
  return observers;
}
