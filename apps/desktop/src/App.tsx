export default function App() {
  return <main>Kestrovale</main>;
}
