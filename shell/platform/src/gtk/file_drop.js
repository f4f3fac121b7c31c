// The shell's drop script (file_drop_gtk.h), in a script world of its own. Called with the drop
// channel, the run key and the application's origin, in documents of that origin.
(channel, key) => {
  // The web view keeps file addresses from pages: a list of addresses that reads as empty is one.
  const carriesFileAddresses = (data) => data.types.includes('text/uri-list') && !data.getData('text/uri-list');
  // A file input that asks for this type alone is answered by the shell with the files of the drop
  // just made, the way the file dialog answers: the page reads them from disk when it reads them.
  const pickerType = `application/x-zshell-drop-${key}`;
  // Opens the picker of the drop under way. The drop is no gesture of the user's that lets a file
  // input open, so the shell calls this itself, with one.
  let pick = () => {};
  window.zshellPickDrop = () => pick();
  // Nothing dropped navigates the window or runs in it. The engine loads a dropped address (and runs
  // a "javascript:" one in the page) unless the document takes the drag and the drop's default is
  // prevented; a drag the document does not take never even reaches the page as a drop. So, in the
  // capture phase before any page handler, every trusted drag is taken and every trusted drop's
  // default prevented: the page's own handlers still see them and choose the drop effect, and no
  // page script can undo a prevented default.
  const takeDrag = (event) => {
    if (event.isTrusted) event.preventDefault();
  };
  for (const type of ['dragenter', 'dragover', 'drop']) window.addEventListener(type, takeDrag, true);
  // In the capture phase, before any page handler: a trusted drop that carries file addresses but
  // no files is held back (its default action would load the file as the page), and delivered again
  // to the same target with the dropped files.
  window.addEventListener('drop', (event) => {
    const data = event.dataTransfer;
    if (!event.isTrusted || !data || data.files.length || !carriesFileAddresses(data)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const target = event.target;
    const init = { bubbles: true, cancelable: true, composed: true, clientX: event.clientX,
                   clientY: event.clientY, screenX: event.screenX, screenY: event.screenY };
    const picker = document.createElement('input');
    picker.type = 'file';
    picker.multiple = true;
    picker.accept = pickerType;
    pick = () => {
      pick = () => {};
      picker.click();
    };
    // The shell answers with the modification time of each file it hands over (picked files carry
    // the time they were picked), or with none when it has no files for this drop.
    const times = channel.postMessage(key).catch(() => []);
    times.then((t) => {
      if (!t.length) target.dispatchEvent(new DragEvent('dragleave', init));
    });
    picker.addEventListener('change', async () => {
      const t = await times;
      const carried = new DataTransfer();
      Array.from(picker.files, (f, i) => carried.items.add(typeof t[i] === 'number'
        ? new File([f], f.name, { type: f.type, lastModified: t[i] }) : f));
      target.dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: carried }));
    });
  }, true);
}
