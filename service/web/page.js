// The page's behaviour: shows the picture for the form's name and message by
// its own address (so that a long press saves or shares it anywhere), at twice
// the pixels where the screen needs them, and saves or shares exactly the bytes
// shown. Without this script the form still works: it is sent to "/" and the
// page comes back with the picture in it.
'use strict';

(function () {
  const kPicturePath = '/zb/hf/toutu.php';
  const kExtensions = { 'image/jpeg': '.jpg', 'image/png': '.png', 'image/gif': '.gif', 'image/bmp': '.bmp' };
  const kMaxRetries = 10;

  const form = document.getElementById('greeting');
  const nameField = document.getElementById('name');
  const frame = document.getElementById('frame');
  const message = document.getElementById('message');
  const status = document.getElementById('status');
  const saveButton = document.getElementById('save');
  const shareButton = document.getElementById('share');

  // The service draws at most this many characters of a name. maxlength counts
  // UTF-16 units, in which an emoji or a rarer CJK character counts twice (it
  // allows twice this many), so the script counts characters.
  const kNameLimit = Number(nameField.dataset.characters);

  let shown = null;        // the <img> on the page, once it has loaded
  let attempt = 0;         // counts requests, so that a late answer to an old one is dropped
  let retryTimer = 0;

  // The window's encoding of a name: every UTF-8 byte except the ASCII letters,
  // digits, "-" and "." as %XX with upper-case hex. encodeURIComponent would
  // leave _ ! ~ * ' ( ) as they are, and the same name must give the same URL
  // (and the same cached picture) from the page and from the window.
  function encodeName(name) {
    let encoded = '';
    for (const byte of new TextEncoder().encode(name)) {
      const keep = (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5a) ||
                   (byte >= 0x61 && byte <= 0x7a) || byte === 0x2d || byte === 0x2e;
      encoded += keep ? String.fromCharCode(byte) : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
    }
    return encoded;
  }

  function pictureUrl(id, name) {
    return kPicturePath + '?id=' + id + '&name=' + encodeName(name);
  }

  // Both scales by their widths, with the width the picture takes on the page
  // (the frame's data-sizes, written by the service): the browser takes the
  // smaller picture wherever it is sharp on the screen at hand.
  const kPictureSizes = frame.dataset.sizes;
  function pictureSources(url) {
    return url + ' 752w, ' + url + '&scale=2 1504w';
  }

  // A greeting's sentence as the label of its radio button says it: the page
  // lists the service's greetings, so the script keeps no list of its own.
  function sentenceOf(id) {
    const button = form.querySelector('input[name="id"][value="' + id + '"]');
    return button ? button.parentElement.textContent : '';
  }

  // What the picture shows, for those who cannot see it; the service draws the
  // name with runs of blanks made one and the outer ones left out.
  function describe(id, name) {
    const drawn = name.replace(/[\u0000-\u0020\u007f-\u009f]+/g, ' ').trim();
    const sentence = sentenceOf(id);
    return '写着“' + (drawn ? drawn + '，' + sentence : sentence) + '”的表白图片';
  }

  function chosenId() {
    const checked = form.querySelector('input[name="id"]:checked');
    return checked ? Number(checked.value) : 1;
  }

  function say(text) {
    status.textContent = text;
  }

  function showProblem(text) {
    message.textContent = text;
  }

  function forgetPicture() {
    shown = null;
    saveButton.hidden = true;
    shareButton.hidden = true;
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = '没有图片。';
    frame.replaceChildren(hint);
  }

  function showPicture(image) {
    shown = image;
    frame.replaceChildren(image);
    saveButton.hidden = false;
    shareButton.hidden = false;
  }

  // Loads the picture into a new <img>, at the scale the browser picks: answers
  // the image, and whether it loaded.
  function loadImage(url, description) {
    const image = document.createElement('img');
    image.id = 'picture';
    image.width = 752;
    image.height = 288;
    image.alt = description;
    return new Promise(function (resolve) {
      image.onload = function () { resolve({ image: image, loaded: true }); };
      image.onerror = function () { resolve({ image: image, loaded: false }); };
      image.sizes = kPictureSizes;
      image.srcset = pictureSources(url);
      image.src = url;
    });
  }

  // Retry-After is either seconds or an HTTP date; kept between 1 s and 2 min.
  function retryDelaySeconds(header) {
    let seconds = 1;
    if (header && /^\s*\d+\s*$/.test(header)) {
      seconds = Number(header);
    } else if (header && !Number.isNaN(Date.parse(header))) {
      seconds = Math.ceil((Date.parse(header) - Date.now()) / 1000);
    }
    return Math.min(120, Math.max(1, seconds));
  }

  async function load(url, description, retries) {
    clearTimeout(retryTimer);
    const mine = ++attempt;
    // The button stays enabled, so that focus stays on it; a newer request
    // simply outdates this one.
    frame.setAttribute('aria-busy', 'true');
    if (retries === 0) showProblem('');
    say('正在生成…');
    const loading = await loadImage(url, description);
    if (mine !== attempt) return;
    if (loading.loaded) {
      frame.removeAttribute('aria-busy');
      showProblem('');
      showPicture(loading.image);
      say('已生成。');
      return;
    }
    // An <img> does not tell why it failed: its address once more, by fetch,
    // tells the status and how long a busy service asks to wait.
    let response;
    try {
      response = await fetch(loading.image.currentSrc || url);
    } catch (error) {
      if (mine !== attempt) return;
      frame.removeAttribute('aria-busy');
      forgetPicture();
      say('');
      showProblem('连不上图片服务，请检查网络后再按“生成”。');
      return;
    }
    if (mine !== attempt) return;
    frame.removeAttribute('aria-busy');

    if (response.status === 503 && retries < kMaxRetries) {
      const seconds = retryDelaySeconds(response.headers.get('Retry-After'));
      forgetPicture();
      showProblem('图片服务正忙，' + seconds + ' 秒后自动重试。');
      say('');
      retryTimer = setTimeout(function () { load(url, description, retries + 1); }, seconds * 1000);
      return;
    }
    if (response.ok && retries < kMaxRetries) {
      // Drawn meanwhile: the picture is in the browser's cache now.
      load(url, description, retries + 1);
      return;
    }
    forgetPicture();
    say('');
    showProblem(response.status === 503
      ? '图片服务一直很忙，请稍后再按“生成”。'
      : '图片服务出错了（' + response.status + '），请稍后再按“生成”。');
  }

  // The bytes of the picture shown, at the scale the browser chose for it:
  // normally straight from the browser's cache. Without them the reader is
  // told `failure`, and the answer is null.
  async function shownBytes(failure) {
    try {
      const response = await fetch(shown.currentSrc);
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return await response.blob();
    } catch (error) {
      say(failure);
      return null;
    }
  }

  function generate() {
    const id = chosenId();
    const name = nameField.value;
    // The address bar keeps what was asked for, as the form without script would.
    const params = new URLSearchParams({ name: name, id: String(id) });
    history.replaceState(null, '', '/?' + params.toString());
    load(pictureUrl(id, name), describe(id, name), 0);
  }

  // A name like the window's 保存 gives: a number from 10000 to 9999999.
  function randomFileName(type) {
    const numbers = new Uint32Array(1);
    crypto.getRandomValues(numbers);
    return String(10000 + (numbers[0] % 9990000)) + (kExtensions[type] || '.jpg');
  }

  async function save() {
    if (!shown) return;
    const blob = await shownBytes('没有保存：连不上图片服务。');
    if (!blob) return;
    const objectUrl = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = objectUrl;
    link.download = randomFileName(blob.type);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(objectUrl); }, 60000);
    say('已保存为 ' + link.download + '。');
  }

  // Clipboards take PNG pictures only, so the picture is drawn once more for them.
  async function asPng(blob) {
    const bitmap = await createImageBitmap(blob);
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (png) { if (png) resolve(png); else reject(new Error('no PNG')); }, 'image/png');
    });
  }

  // The picture itself where the browser shares files (phones), else the
  // picture into the clipboard, else a link to it.
  async function share() {
    if (!shown) return;
    const picture = shown;
    const blob = await shownBytes('没有分享：连不上图片服务。');
    if (!blob) return;
    const file = new File([blob], randomFileName(blob.type), { type: blob.type });
    if (navigator.canShare && navigator.canShare({ files: [file] })) {
      try {
        await navigator.share({ files: [file] });
        say('已分享图片。');
        return;
      } catch (error) {
        if (error.name === 'AbortError') {
          say('没有分享。');
          return;
        }
      }
    }
    if (navigator.clipboard && navigator.clipboard.write && window.ClipboardItem) {
      try {
        await navigator.clipboard.write([new ClipboardItem({ 'image/png': asPng(blob) })]);
        say('图片已复制，可以粘贴到聊天里。');
        return;
      } catch (error) {
        // not allowed here: a link will do
      }
    }
    const link = new URL(picture.currentSrc, location.href).href;
    if (navigator.clipboard && navigator.clipboard.writeText) {
      try {
        await navigator.clipboard.writeText(link);
        say('图片的链接已复制：' + link);
        return;
      } catch (error) {
        // not allowed either: show the link
      }
    }
    say('复制这个链接来分享：' + link);
  }

  function clipName() {
    const characters = Array.from(nameField.value);
    if (characters.length > kNameLimit) nameField.value = characters.slice(0, kNameLimit).join('');
  }

  nameField.addEventListener('input', function (event) {
    if (!event.isComposing) clipName();  // an input method's unfinished text is left alone
  });
  nameField.addEventListener('compositionend', clipName);
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    generate();
  });
  saveButton.addEventListener('click', save);
  shareButton.addEventListener('click', share);

  // Opened from a link with a name (or sent back by the form without script):
  // the picture is loaded again here (from the browser's cache), so that a busy
  // service is retried and 保存 and 分享 work on it.
  if (document.getElementById('picture')) {
    const id = chosenId();
    load(pictureUrl(id, nameField.value), describe(id, nameField.value), 0);
  }
})();
