import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

describe("voice", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady()));
  after(() => StandInProcess.stopReady({ standIn, client }));

  const wav = (samples, rate = 16000) => {
    const bytes = Buffer.alloc(44 + samples.length * 2);
    bytes.write("RIFF", 0);
    bytes.writeUInt32LE(bytes.length - 8, 4);
    bytes.write("WAVEfmt ", 8);
    bytes.writeUInt32LE(16, 16);
    bytes.writeUInt16LE(1, 20);
    bytes.writeUInt16LE(1, 22);
    bytes.writeUInt32LE(rate, 24);
    bytes.writeUInt32LE(rate * 2, 28);
    bytes.writeUInt16LE(2, 32);
    bytes.writeUInt16LE(16, 34);
    bytes.write("data", 36);
    bytes.writeUInt32LE(samples.length * 2, 40);
    samples.forEach((value, index) => bytes.writeInt16LE(value, 44 + index * 2));
    return bytes.toString("base64");
  };

  test("recognition checks the WAV format and answers the length of a sound it heard", async () => {
    assert.deepEqual(await client.request("voice.transcribe", { audioData: wav(new Array(16000).fill(900)) }), { text: "heard 1.0 seconds" });
    assert.deepEqual(await client.request("voice.transcribe", { audioData: wav(new Array(800).fill(0)) }), { text: "" });
    assert.match((await client.request("voice.transcribe", { audioData: wav([1, 2], 48000) })).error, /16 kHz mono/);
  });

  test("synthesis answers MPEG audio frames", async () => {
    const { audio } = await client.request("voice.synthesize", { text: "hello" });
    const bytes = Buffer.from(audio, "base64");
    assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfb]);
    assert.equal(bytes.length % 417, 0);
  });
});
