// Creates conversations for an owner and moves a still empty conversation to another owner.

import { resolveOwner } from './owners.js';

const constantGeneration = () => 0;

export class ConversationOwnerController {
  constructor({ gateway, getEntities, getApprovalMode, activate, reconcile, reportError }) {
    this.gateway = gateway;
    this.getEntities = getEntities;
    this.getApprovalMode = getApprovalMode;
    this.activate = activate;
    this.reconcile = reconcile ?? (() => {});
    this.reportError = reportError ?? ((error) => console.error('[Owner]', error));
    this.pending = null;
  }

  // One creation at a time: a call for the same owner shares the running one; a call for
  // another owner waits for it to end and then makes its own.
  async create(ownerValue) {
    const key = ownerValue ?? '';
    while (this.pending) {
      if (this.pending.key === key) return this.pending.promise;
      await this.pending.promise.catch(() => {});
    }
    const promise = this.#createNow(ownerValue);
    const entry = { key, promise };
    this.pending = entry;
    try {
      return await promise;
    } finally {
      if (this.pending === entry) this.pending = null;
    }
  }

  async #createNow(ownerValue) {
    const entities = await this.getEntities();
    const owner = resolveOwner(entities, ownerValue);
    const session = await this.gateway.createSession(undefined, undefined, undefined, owner.id, this.getApprovalMode());
    await this.activate(session, owner);
    return session;
  }

  async updateOwner(sessionId, ownerValue) {
    const owner = resolveOwner(await this.getEntities(), ownerValue);
    const session = await this.gateway.updateSessionOwner(sessionId, owner.id);
    return { session, owner };
  }

  bindNewConversationButton(button) {
    button.addEventListener('click', async () => {
      if (button.disabled) return;
      button.disabled = true;
      button.setAttribute('aria-busy', 'true');
      try {
        await this.create();
      } catch (error) {
        this.reportError(error);
      } finally {
        button.disabled = false;
        button.removeAttribute('aria-busy');
      }
    });
  }

  bindOwnerSelect(select, getSessionId, getGeneration = constantGeneration, onCommitted) {
    select.addEventListener('change', async () => {
      const sessionId = getSessionId();
      if (!sessionId) return;
      const committed = select.dataset.committedValue ?? '';
      const value = select.value || undefined;
      const generation = getGeneration();
      select.disabled = true;
      select.setAttribute('aria-busy', 'true');
      try {
        const { session, owner } = await this.updateOwner(sessionId, value);
        if (getSessionId() === sessionId && getGeneration() === generation) {
          await this.activate(session ?? { id: sessionId }, owner);
          select.dataset.committedValue = select.value;
          onCommitted?.(session, select.value);
        } else {
          await this.reconcile(session ?? { id: sessionId }, owner);
        }
      } catch (error) {
        if (getSessionId() === sessionId) select.value = committed;
        this.reportError(error);
      } finally {
        select.disabled = false;
        select.removeAttribute('aria-busy');
      }
    });
  }
}
