// Object URLs and listeners a preview made for its element, released together before the
// element shows something else or is dropped. Releasing also supersedes a render still under way.

const resourcesByElement = new WeakMap();
const generationByElement = new WeakMap();

function resourcesOf(element) {
  let resources = resourcesByElement.get(element);
  if (!resources) {
    resources = { urls: [], disposers: [] };
    resourcesByElement.set(element, resources);
  }
  return resources;
}

export function registerObjectUrl(element, url) {
  resourcesOf(element).urls.push(url);
  return url;
}

export function registerDisposer(element, dispose) {
  resourcesOf(element).disposers.push(dispose);
}

// Hands what was registered for `from` over to `to`.
export function moveResources(from, to) {
  const resources = resourcesByElement.get(from);
  if (!resources) return;
  resourcesByElement.delete(from);
  const target = resourcesOf(to);
  target.urls.push(...resources.urls);
  target.disposers.push(...resources.disposers);
}

export function releasePreviewResources(element) {
  generationByElement.set(element, (generationByElement.get(element) ?? 0) + 1);
  const resources = resourcesByElement.get(element);
  if (!resources) return;
  resourcesByElement.delete(element);
  for (const url of resources.urls) URL.revokeObjectURL(url);
  for (const dispose of resources.disposers) dispose();
}

// Starts a render into `element`; the returned check is false once a later render or a release came.
export function startRender(element) {
  releasePreviewResources(element);
  const generation = generationByElement.get(element);
  return () => generationByElement.get(element) === generation;
}
