// Hands a recording to the page in the window as its drop zone's drop would (the page's side of a
// file drop; real drags are tested on their own).
export async function giveRecording(win, bytes, name) {
  await win.eval(`
    const bytes = Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], ${JSON.stringify(name)}, { type: 'audio/wav' }));
    $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    return true;`);
}
