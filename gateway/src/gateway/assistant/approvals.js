const DECISIONS = ["approved", "denied"];

// Tool approvals waiting for a "tool.approval.resolve" from any authenticated client.
export class Approvals {
  constructor(hub) {
    this.hub = hub;
    this.pending = new Map();
  }

  ask(request, signal) {
    return new Promise((resolve, reject) => {
      const abort = () => {
        this.pending.delete(request.requestId);
        this.close(request.requestId);
        reject(signal.reason);
      };
      if (signal.aborted) return abort();
      signal.addEventListener("abort", abort, { once: true });
      this.pending.set(request.requestId, {
        request,
        resolve: (decision) => {
          signal.removeEventListener("abort", abort);
          resolve(decision);
        },
      });
      this.hub.broadcast("tool.approval.request", request);
    });
  }

  resolve(frame) {
    const requestId = frame.payload?.requestId ?? frame.id;
    if (frame.id !== undefined && frame.id !== requestId) return "the frame id differs from the payload's requestId";
    const decision = frame.payload?.decision;
    if (!DECISIONS.includes(decision)) return `unknown decision ${JSON.stringify(decision)}`;
    const entry = this.pending.get(requestId);
    if (!entry) return `no approval ${requestId} is waiting`;
    this.pending.delete(requestId);
    entry.resolve(decision);
    return null;
  }

  close(requestId) {
    this.hub.broadcast("tool.approval.closed", { requestId });
  }

  // A client that connects while an approval waits is asked as well.
  resendTo(client) {
    for (const { request } of this.pending.values()) client.send("tool.approval.request", request);
  }
}
