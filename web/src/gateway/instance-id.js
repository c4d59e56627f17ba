// The main window's identity towards the gateway, kept across page lives.

export const INSTANCE_ID_KEY = 'kestrine.desktop.instance-id';
const usableId = /^[A-Za-z0-9._:-]{1,128}$/;

export function getInstanceId(storage = defaultStorage(), makeId = () => globalThis.crypto.randomUUID()) {
  let stored;
  try {
    stored = storage.getItem(INSTANCE_ID_KEY);
  } catch {
    return makeId();
  }
  const trimmed = typeof stored === 'string' ? stored.trim() : '';
  if (usableId.test(trimmed)) return trimmed;
  const id = makeId();
  try {
    storage.setItem(INSTANCE_ID_KEY, id);
  } catch {
    // Unwritable storage: the id lasts for this page life only.
  }
  return id;
}

// Reading localStorage itself throws where storage is denied.
function defaultStorage() {
  try {
    return globalThis.localStorage ?? unavailableStorage;
  } catch {
    return unavailableStorage;
  }
}

const unavailableStorage = {
  getItem() {
    throw new Error('local storage unavailable');
  },
  setItem() {
    throw new Error('local storage unavailable');
  },
};
